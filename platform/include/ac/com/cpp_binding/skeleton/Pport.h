#pragma once
// Provided port: one offered service instance on the communication runtime.
//
// The port offers the instance to the runtime, hands each request the runtime
// receives to the request handler that the method dispatcher installs, and
// sends the payloads of its registered events to the instance's subscribers.
// As the runtime, it configures serialization type 0 for every registered
// event when the offer starts and then asks each for its current value, so
// consumers that subscribed before the offer receive it. A consumer that
// subscribes while the instance is offered makes the port ask that event for
// its current value again (on the runtime's receive thread); what the event
// sends from inside that request goes to the new subscriber alone.
//
// Threading:
// - Construction, start_offer, stop_offer and destruction: the owner's thread.
// - register_event / unregister_event: any thread. Once unregister_event has
//   returned, the runtime no longer calls the event.
// - send: any thread; it takes no lock of the port, so it may be called from
//   inside request_event_update.
// - The request handler runs on the runtime's request thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/Service_info.h"
#include "ac/com/cpp_binding/skeleton/Provided_event_base.h"
#include "ac/com/cpp_binding/types.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

/// Sends the answer of one request: return code and payload. It may be empty
/// (a request that expects no answer).
using Reply_function = std::function<void(std::uint8_t, eb::com::runtime::Serialized_payload)>;

/// Receives the requests of an offered instance: method index, the runtime's
/// call id, the reply function and the request payload.
using Request_handler =
    std::function<void(std::uint16_t, std::uint16_t, Reply_function, eb::com::runtime::Serialized_payload)>;

class Pport {
public:
    /// Throws Invalid_argument_exception when the instance identifier is
    /// refused: empty or the wildcard of searches.
    Pport(std::string service_id, eb::com::runtime::Instance_id instance,
          connector::Service_interface_description description);
    virtual ~Pport();  // stops a running offer
    Pport(const Pport&) = delete;
    Pport& operator=(const Pport&) = delete;

    const Service_info& service_info() const noexcept { return m_info; }
    const connector::Service_interface_description& description() const noexcept { return m_description; }

    /// Offers the instance. Throws std::logic_error when no runtime exists or
    /// the instance is already offered.
    void start_offer();
    /// Stops the offer; open calls are answered by the runtime with 0xFF.
    void stop_offer();
    bool offered() const noexcept;

    virtual void register_event(std::uint16_t event_index, Provided_event_base* event);
    virtual void unregister_event(std::uint16_t event_index);
    /// Sends each payload to the subscribers of the event; dropped while the
    /// instance is not offered.
    virtual void send(std::uint16_t event_index, std::vector<eb::com::runtime::Serialized_payload> payloads);

    /// Installs (or, with an empty function, removes) the request handler.
    /// Requests arriving without one are dropped.
    void set_request_handler(Request_handler handler);

    struct Shared;

private:
    Service_info m_info;
    connector::Service_interface_description m_description;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
