#pragma once
// Provider side of the in-process runtime: offering an instance, answering
// requests and sending event payloads. The tests' service providers and the
// skeleton ports are built on it.
//
// Threading: any thread. `Provider::on_request` runs on the runtime's request
// thread; the reply function may be called later from any thread, at most
// once (further calls are ignored). Destroying it uncalled drops the call:
// the caller's reply function is destroyed uncalled too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace runtime {

using Provider_reply = std::function<void(std::uint8_t, eb::com::runtime::Serialized_payload)>;

class Provider {
public:
    virtual ~Provider() = default;
    virtual void on_request(std::uint16_t method_index, eb::com::runtime::Serialized_payload request,
                            Provider_reply reply) = 0;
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
