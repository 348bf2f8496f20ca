#pragma once
// Proxy-side ports of the runtime: the client port of one found instance, the
// runtime's per-event object (`Event_base`) and the subscriber interface.
//
// Threading:
// - `request`, `register_event`, `internal_subscribe`, `internal_unsubscribe`:
//   any thread.
// - The runtime calls `Event_base::event_updated` on its receive thread,
//   through `Event_ptr_base::lock()`, only while the event has subscribers.
// - It calls `Event_subscriber::on_subscription_state_change` on its receive
//   thread, and synchronously from `internal_unsubscribe` (state 1), never
//   after `internal_unsubscribe` returned.
// - Reply functions run on the runtime's reply thread, never inside `request`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "ac/com/cpp_binding/types.h"
#include "eb/com/Future.h"
#include "eb/com/Interface.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

class Event_base;

class Event_subscriber : protected eb::com::Interface {
public:
    ~Event_subscriber() override = default;
    virtual void on_subscription_state_change(Subscription_state state) = 0;
    virtual void on_event_sample() = 0;
};

class Event_ptr_base : public eb::com::Interface {
public:
    /// A guard on the event, empty while the event is inactive. The runtime
    /// drops every guard promptly.
    virtual Guarded_ptr<Event_base> lock() = 0;
};

using Reply_function = std::function<void(unsigned char, eb::com::runtime::Serialized_payload)>;

/// Client port of one service instance.
class Client_port {
public:
    static constexpr std::uint8_t kAvailable = 2;
    static constexpr std::uint8_t kNotAvailable = 0;

    virtual ~Client_port() = default;

    /// 2 while the instance is offered.
    virtual std::uint8_t service_state() const noexcept = 0;

    /// Registers the event object of `event_index`; repeating it is harmless.
    virtual void register_event(std::uint16_t event_index, Event_ptr_base* event) = 0;

    /// Removes a registration; when it returns, the runtime no longer uses
    /// `event` (a delivery in progress on the receive thread has finished).
    virtual void unregister_event(std::uint16_t event_index, Event_ptr_base* event) = 0;

    /// Sends a request. The reply function is called at most once, on the reply
    /// thread; it is destroyed uncalled when the runtime drops the call. A call
    /// to an instance that is not offered is answered with 0xFF. The returned
    /// call handle becomes ready just before the reply function is called.
    virtual eb::com::Future<std::shared_ptr<eb::com::runtime::Method_call>> request(
        std::uint16_t method_index, eb::com::runtime::Serialized_payload payload, Reply_function reply) = 0;

    /// Subscriber registry of an event (used by `Event_base`).
    struct Subscribers {
        std::mutex mutex;
        std::set<Event_subscriber*> members;
    };
    virtual void add_event_subscribers(std::uint16_t event_index, std::weak_ptr<Subscribers> subscribers) = 0;
    /// Asks for the current subscription state to be reported to `subscriber`.
    virtual void report_state(std::uint16_t event_index, std::shared_ptr<Subscribers> subscribers,
                              Event_subscriber* subscriber) = 0;
};

/// The runtime's object of one event of one instance.
class Event_base {
public:
    Event_base(std::uint16_t event_index, Service_info info, std::shared_ptr<Client_port> client_port);
    virtual ~Event_base();
    Event_base(const Event_base&) = delete;
    Event_base& operator=(const Event_base&) = delete;

    virtual void service_state_changed(std::uint8_t /*state*/) {}
    virtual void event_state_changed(std::uint8_t /*state*/) {}
    /// A notification of the event (receive thread).
    virtual void event_updated(eb::com::runtime::Serialized_payload payload) = 0;

    void internal_subscribe(Event_subscriber* subscriber, bool report_states);
    void internal_unsubscribe(Event_subscriber* subscriber);
    /// Calls `on_event_sample` of every subscriber.
    void notify_all_subscribers();

    bool has_subscribers() const;
    /// Whether `subscribers` is this event's registry; the runtime uses it to
    /// address one event object of a consumer.
    bool owns(const Client_port::Subscribers& subscribers) const noexcept { return m_subscribers.get() == &subscribers; }
    std::uint16_t event_index() const noexcept { return m_event_index; }
    const Service_info& service_info() const noexcept { return m_info; }

private:
    std::uint16_t m_event_index;
    Service_info m_info;
    std::shared_ptr<Client_port> m_client_port;
    std::shared_ptr<Client_port::Subscribers> m_subscribers;
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
