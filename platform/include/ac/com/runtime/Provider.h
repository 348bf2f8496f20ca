#pragma once
// Provider side of the in-process runtime: offering an instance, answering
// requests and sending event payloads. The tests' service providers and the
// skeleton ports are built on it.
//
// Threading: any thread. `Provider::on_request` runs on the runtime's request
// thread; the reply function may be called later from any thread, at most
// once (further calls are ignored). Destroying it uncalled drops the call:
// the caller's reply function is destroyed uncalled too.
// `Provider::on_subscribe` runs on the runtime's receive thread with no lock
// of the runtime held; the provider may send events from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace runtime {

using Provider_reply = std::function<void(std::uint8_t, eb::com::runtime::Serialized_payload)>;

/// Sends an event payload to one new subscriber only (delivered on the
/// receive thread, in order with the instance's other events). Any thread.
/// Returns false once the offer that announced the subscriber has stopped.
using Event_unicast = std::function<bool(eb::com::runtime::Serialized_payload)>;

class Provider {
public:
    virtual ~Provider() = default;
    virtual void on_request(std::uint16_t method_index, eb::com::runtime::Serialized_payload request,
                            Provider_reply reply) = 0;

    /// A consumer subscribed to event `event_index` while the instance is
    /// offered; `unicast` reaches that consumer alone (a field sends it its
    /// current value). Called after the consumer was told "subscribed".
    /// Consumers that subscribed before the offer are not announced: they
    /// receive what the provider sends when the offer starts.
    virtual void on_subscribe(std::uint16_t /*event_index*/, Event_unicast /*unicast*/) {}
};

/// Offers `instance` of `service`; requests go to `provider` until the offer
/// stops. Throws std::logic_error when the instance is already offered or no
/// runtime exists.
void offer_service(const std::string& service, const std::string& instance, std::shared_ptr<Provider> provider);

/// Stops the offer. Open calls are answered with 0xFF, subscribers are told
/// "not subscribed", and searches see the instance gone.
void stop_offer_service(const std::string& service, const std::string& instance);

/// Sends an event payload to every subscribed event object of the instance
/// (delivered on the receive thread). Returns false when not offered.
bool send_event(const std::string& service, const std::string& instance, std::uint16_t event_index,
                eb::com::runtime::Serialized_payload payload);

}  // namespace runtime
}  // namespace com
}  // namespace ac
