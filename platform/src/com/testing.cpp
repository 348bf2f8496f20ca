#include "ac/com/runtime/testing.h"

namespace ac {
namespace com {
namespace runtime {
namespace testing {

struct Test_provider::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::map<std::uint16_t, Method_handler> handlers;
    std::deque<Request> requests;
    std::size_t received = 0;
};

class Test_provider::Port : public Provider {
public:
    explicit Port(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void on_request(std::uint16_t method_index, eb::com::runtime::Serialized_payload request,
                    Provider_reply reply) override {
        Method_handler handler;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->received;
            auto it = m_state->handlers.find(method_index);
            if (it == m_state->handlers.end()) {
                m_state->requests.push_back(Request{method_index, request.bytes(), std::move(reply)});
                m_state->cv.notify_all();
                return;
            }
            handler = it->second;
        }
        auto answer = handler(request.bytes());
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
    std::deque<Request> open;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        open.swap(m_state->requests);
    }
}

void Test_provider::offer() {
    offer_service(m_service, m_instance, std::make_shared<Port>(m_state));
    m_offered = true;
}

void Test_provider::stop_offer() {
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
    m_state->handlers[method_index] = std::move(handler);
}

std::optional<Request> Test_provider::wait_request(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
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
