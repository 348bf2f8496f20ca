#pragma once
// Test control of the communication runtime: a provider of any interface on
// raw payloads (offer, notify events, answer or drop requests) and a raw
// consumer of any offered interface.
//
// Threading: any thread. Method handlers run on the runtime's request thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ac/com/runtime/Provider.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace runtime {
namespace testing {

using Bytes = std::vector<std::uint8_t>;

/// One request received by a Test_provider without a handler for its method.
/// Destroying it unanswered drops the call.
struct Request {
    std::uint16_t method_index = 0;
    Bytes payload;
    Provider_reply reply_function;
    void reply(std::uint8_t code, const Bytes& answer) {
        if (reply_function) reply_function(code, eb::com::runtime::make_payload(answer));
    }
};

class Test_provider {
public:
    /// Answers a request with a return code and a payload.
    using Method_handler = std::function<std::pair<std::uint8_t, Bytes>(const Bytes&)>;

    Test_provider(std::string service, std::string instance);
    ~Test_provider();  // stops the offer
    Test_provider(const Test_provider&) = delete;
    Test_provider& operator=(const Test_provider&) = delete;

    void offer();
    void stop_offer();
    /// Sends an event payload (kind 0 unless given).
    bool notify(std::uint16_t event_index, const Bytes& payload, std::uint32_t kind = 0);
    /// An empty handler removes the method's handler: its requests wait for `wait_request` again.
    void set_method_handler(std::uint16_t method_index, Method_handler handler);

    /// Waits for a request of a method without handler.
    std::optional<Request> wait_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t requests_received() const;

private:
    struct State;
    class Port;
    std::string m_service;
    std::string m_instance;
    std::shared_ptr<State> m_state;
    bool m_offered = false;
};

/// A raw consumer of one instance: waits for its offer, subscribes events
/// and records their payloads, and sends requests. Payloads of every kind
/// are recorded as they arrive (on the runtime's receive thread).
class Test_consumer {
public:
    struct Reply {
        std::uint8_t code = 0;
        Bytes payload;
    };

    Test_consumer(std::string service, std::string instance);
    ~Test_consumer();
    Test_consumer(const Test_consumer&) = delete;
    Test_consumer& operator=(const Test_consumer&) = delete;

    /// Waits until the instance is offered.
    bool wait_available(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    /// Subscribes an event; its payloads are recorded from now on.
    void subscribe(std::uint16_t event_index);
    void unsubscribe(std::uint16_t event_index);
    /// The last subscription state reported for the event (1 before any).
    std::uint8_t subscription_state(std::uint16_t event_index) const;
    /// Waits until `count` payloads of the event have arrived; returns them all.
    std::vector<Bytes> wait_events(std::uint16_t event_index, std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    /// Sends a request; the reply (or 0xFF when not offered) arrives later.
    /// An empty optional means the call was dropped without an answer.
    std::optional<Reply> call(std::uint16_t method_index, const Bytes& request,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace testing
}  // namespace runtime
}  // namespace com
}  // namespace ac
