/*
 * Test helpers for the communication runtime. Test_provider offers a service instance whose
 * requests are answered by per-method handlers or, when no handler is set, queued for the test to
 * answer. Test_consumer subscribes to raw events, records their payloads and subscription states,
 * and makes method calls with a timeout. Each keeps its data in shared objects that its
 * runtime-facing parts also hold. Tests block on condition variables until a request, enough
 * events or a reply arrives.
 */
#include "ac/com/runtime/testing.h"

#include <thread>

namespace ac {
namespace com {
namespace runtime {
namespace testing {

struct Test_provider::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::map<std::uint16_t, Method_handler> handlers;
    std::deque<Request> requests;
    // Counts every request, whether it was handled or queued.
    std::size_t received = 0;
};

class Test_provider::Port : public Provider {
public:
    explicit Port(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void on_request(std::uint16_t method_index, eb::com::runtime::Serialized_payload request,
                    Provider_reply reply) override {
        // The handler is copied out and run without the mutex, so it may call set_method_handler
        // itself.
        Method_handler handler;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->received;
            auto it = m_state->handlers.find(method_index);
            if (it == m_state->handlers.end()) {
                // The request bytes are copied, and the reply function is kept so the test can
                // answer later through the Request.
                m_state->requests.push_back(Request{method_index, request.bytes(), std::move(reply)});
                m_state->cv.notify_all();
                return;
            }
            handler = it->second;
        }
        auto answer = handler(request.bytes());
        // The handler's pair gives the reply code and the reply bytes.
        reply(answer.first, eb::com::runtime::make_payload(std::move(answer.second)));
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cv.notify_all();
    }

private:
    std::shared_ptr<State> m_state;
};

Test_provider::Test_provider(std::string service, std::string instance)
    : m_service(std::move(service)), m_instance(std::move(instance)), m_state(std::make_shared<State>()) {}

Test_provider::~Test_provider() {
    try {
        stop_offer();
    } catch (...) {
    }
    // Queued requests are moved out under the mutex and destroyed after it is released, at the end
    // of the destructor, and their reply functions go unanswered.
    std::deque<Request> open;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        open.swap(m_state->requests);
    }
}

void Test_provider::offer() {
    offer_service(m_service, m_instance, std::make_shared<Port>(m_state));
    // Set only after offer_service returns, so a throwing offer leaves the provider unoffered.
    m_offered = true;
}

void Test_provider::stop_offer() {
    // Does nothing when not offered, so the destructor and repeated calls are harmless.
    if (!m_offered) return;
    m_offered = false;
    stop_offer_service(m_service, m_instance);
}

bool Test_provider::notify(std::uint16_t event_index, const Bytes& payload, std::uint32_t kind) {
    auto p = eb::com::runtime::make_payload(payload);
    p.kind = kind;
    return send_event(m_service, m_instance, event_index, std::move(p));
}

void Test_provider::set_method_handler(std::uint16_t method_index, Method_handler handler) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // An empty handler removes the entry, and later requests for that method are queued instead.
    if (handler) {
        m_state->handlers[method_index] = std::move(handler);
    } else {
        m_state->handlers.erase(method_index);
    }
}

std::optional<Request> Test_provider::wait_request(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // Returns nullopt on timeout; queued requests are handed out oldest first.
    if (!m_state->cv.wait_for(lock, timeout, [this] { return !m_state->requests.empty(); })) return std::nullopt;
    Request r = std::move(m_state->requests.front());
    m_state->requests.pop_front();
    return r;
}

std::size_t Test_provider::requests_received() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->received;
}

}  // namespace testing
}  // namespace runtime
}  // namespace com
}  // namespace ac

// ---------------------------------------------------------------------------
// Test_consumer

#include <future>

#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/runtime/Component_singleton.h"

namespace ac {
namespace com {
namespace runtime {
namespace testing {

namespace {

using cpp_binding::Subscription_state;
using cpp_binding::proxy::Client_port;
using cpp_binding::proxy::Event_base;
using cpp_binding::proxy::Event_ptr_base;
using cpp_binding::proxy::Event_subscriber;

// Shared by every raw event and subscription of one consumer: payloads and last states, each keyed
// by event index.
struct Recorded {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::map<std::uint16_t, std::vector<Bytes>> events;
    std::map<std::uint16_t, std::uint8_t> states;
};

class Raw_event : public Event_base {
public:
    Raw_event(std::uint16_t index, cpp_binding::Service_info info, std::shared_ptr<Client_port> port,
              std::shared_ptr<Recorded> recorded)
        : Event_base(index, std::move(info), std::move(port)), m_recorded(std::move(recorded)) {}
    void event_updated(eb::com::runtime::Serialized_payload payload) override {
        std::lock_guard<std::mutex> lock(m_recorded->mutex);
        // Payload bytes are appended in arrival order; nothing is ever removed.
        m_recorded->events[event_index()].push_back(payload.bytes());
        m_recorded->cv.notify_all();
    }

private:
    std::shared_ptr<Recorded> m_recorded;
};

/// Subscriber and owner of one raw event; registered with the runtime for
/// the rest of the process (the runtime keeps plain pointers to it).
class Raw_subscription : public Event_subscriber, public Event_ptr_base {
public:
    Raw_subscription(std::uint16_t index, std::shared_ptr<Raw_event> event, std::shared_ptr<Recorded> recorded)
        : m_index(index), m_event(std::move(event)), m_recorded(std::move(recorded)) {}
    void on_subscription_state_change(Subscription_state state) override {
        std::lock_guard<std::mutex> lock(m_recorded->mutex);
        // Only the latest state per index is kept, stored as its raw numeric value.
        m_recorded->states[m_index] = static_cast<std::uint8_t>(state);
        m_recorded->cv.notify_all();
    }
    void on_event_sample() override {}
    Guarded_ptr<Event_base> lock() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        return Guarded_ptr<Event_base>(m_event, nullptr);
    }
    Event_base& event() { return *m_event; }

private:
    std::uint16_t m_index;
    std::mutex m_mutex;
    std::shared_ptr<Event_base> m_event;
    std::shared_ptr<Recorded> m_recorded;
};

}  // namespace

struct Test_consumer::State {
    std::string service;
    std::string instance;
    std::shared_ptr<Client_port> port;
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::map<std::uint16_t, std::unique_ptr<Raw_subscription>> subscriptions;
};

Test_consumer::Test_consumer(std::string service, std::string instance) : m_state(std::make_shared<State>()) {
    m_state->service = std::move(service);
    m_state->instance = std::move(instance);
    // The client port comes from the component singleton for this service and instance handle.
    m_state->port = Component_singleton::client_port(eb::com::runtime::Service_handle(m_state->service, m_state->instance));
}

Test_consumer::~Test_consumer() {
    for (auto& s : m_state->subscriptions) {
        // Each event is unsubscribed and its subscriber unregistered before m_state can release
        // the subscription objects.
        s.second->event().internal_unsubscribe(s.second.get());
        m_state->port->unregister_event(s.first, s.second.get());
    }
}

bool Test_consumer::wait_available(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls with yield and no sleep. The deadline is only checked while unavailable, so an already
    // available service returns true even with a zero timeout.
    while (m_state->port->service_state() != Client_port::kAvailable) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void Test_consumer::subscribe(std::uint16_t event_index) {
    // operator[] creates an empty slot on first use; later calls reuse the same event and
    // subscriber and only subscribe again.
    auto& slot = m_state->subscriptions[event_index];
    if (!slot) {
        auto event = std::make_shared<Raw_event>(event_index, cpp_binding::Service_info{m_state->service, m_state->instance},
                                                 m_state->port, m_state->recorded);
        slot = std::make_unique<Raw_subscription>(event_index, event, m_state->recorded);
        m_state->port->register_event(event_index, slot.get());
    }
    slot->event().internal_subscribe(slot.get(), true);
}

void Test_consumer::unsubscribe(std::uint16_t event_index) {
    auto it = m_state->subscriptions.find(event_index);
    // An unknown index is ignored. The subscription object is kept, so a later subscribe reuses
    // it.
    if (it != m_state->subscriptions.end()) it->second->event().internal_unsubscribe(it->second.get());
}

std::uint8_t Test_consumer::subscription_state(std::uint16_t event_index) const {
    std::lock_guard<std::mutex> lock(m_state->recorded->mutex);
    auto it = m_state->recorded->states.find(event_index);
    // 1 is returned when no state change has been recorded for that index.
    return it == m_state->recorded->states.end() ? 1 : it->second;
}

std::vector<Bytes> Test_consumer::wait_events(std::uint16_t event_index, std::size_t count,
                                              std::chrono::milliseconds timeout) const {
    auto& r = *m_state->recorded;
    std::unique_lock<std::mutex> lock(r.mutex);
    // The count is compared with every payload recorded for the index since subscribing, not only
    // new ones. On timeout the shorter list is returned, and operator[] creates an empty entry for
    // an unknown index.
    r.cv.wait_for(lock, timeout, [&] { return r.events[event_index].size() >= count; });
    return r.events[event_index];
}

std::optional<Test_consumer::Reply> Test_consumer::call(std::uint16_t method_index, const Bytes& request,
                                                        std::chrono::milliseconds timeout) {
    // The promise is shared so the runtime's callback can outlive this call.
    auto answer = std::make_shared<std::promise<Reply>>();
    auto result = answer->get_future();
    auto handle = m_state->port->request(method_index, eb::com::runtime::make_payload(request),
                                         [answer](unsigned char code, eb::com::runtime::Serialized_payload p) {
                                             answer->set_value(Reply{code, p.bytes()});
                                         });
    answer.reset();  // the runtime holds the only other owner
    if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    // If the runtime destroys the callback without calling it, the last promise owner goes with no
    // value set, and get() throws future_error with broken_promise.
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // dropped
    }
}

}  // namespace testing
}  // namespace runtime
}  // namespace com
}  // namespace ac
