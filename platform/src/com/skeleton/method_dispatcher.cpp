#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"

#include <utility>

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

namespace {
// The dispatcher whose request the current thread is running, if any.
thread_local const Method_dispatcher* t_running_request_of = nullptr;

class Running_mark {
public:
    explicit Running_mark(const Method_dispatcher* dispatcher) : m_previous(t_running_request_of) {
        t_running_request_of = dispatcher;
    }
    ~Running_mark() { t_running_request_of = m_previous; }

private:
    const Method_dispatcher* m_previous;
};
}  // namespace

Method_dispatcher::Method_dispatcher(Pport& port, std::unique_ptr<Method_processor> processor)
    : m_port(port), m_processor(std::move(processor)) {}

Method_dispatcher::~Method_dispatcher() { stop(); }

void Method_dispatcher::register_method(std::uint16_t method_index, Method_entry entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methods[method_index] = std::move(entry);
}

void Method_dispatcher::unregister_method(std::uint16_t method_index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_methods.erase(method_index);
}

void Method_dispatcher::start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started) return;
        m_started = true;
        m_attached = true;
    }
    std::weak_ptr<Method_dispatcher> weak = weak_from_this();
    m_port.set_request_handler([weak](std::uint16_t method_index, std::uint16_t call_id, Reply_function reply,
                                      eb::com::runtime::Serialized_payload payload) {
        if (auto self = weak.lock()) self->dispatch(method_index, call_id, std::move(reply), std::move(payload));
    });
}

void Method_dispatcher::stop() {
    bool detach = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = false;
        detach = m_attached;
        m_attached = false;
    }
    // Once detached the port is never touched again: a request thread that
    // still holds the dispatcher may drop the last reference after the
    // owner has destroyed the port.
    if (detach) m_port.set_request_handler(nullptr);
    // A request that stops its own dispatcher cannot wait for itself.
    const std::size_t own = t_running_request_of == this ? 1 : 0;
    std::unique_lock<std::mutex> lock(m_count->mutex);
    m_count->idle.wait(lock, [&] { return m_count->running <= own; });
}

bool Method_dispatcher::started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

std::size_t Method_dispatcher::running_requests() const {
    std::lock_guard<std::mutex> lock(m_count->mutex);
    return m_count->running;
}

void Method_dispatcher::dispatch(std::uint16_t method_index, std::uint16_t call_id, Reply_function reply,
                                 eb::com::runtime::Serialized_payload payload) {
    Method_entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) return;
        auto it = m_methods.find(method_index);
        if (it == m_methods.end()) return;
        entry = it->second;
        // Counted under the dispatcher's mutex, so a concurrent stop either
        // refuses this request or waits for it.
        std::lock_guard<std::mutex> count_lock(m_count->mutex);
        ++m_count->running;
    }
    // Ends the count when the last holder lets go: the request task, or the
    // reply function carried into a pending answer.
    std::shared_ptr<void> running(nullptr, [count = m_count](void*) {
        std::lock_guard<std::mutex> lock(count->mutex);
        --count->running;
        count->idle.notify_all();
    });
    Reply_function counted_reply;
    if (reply) {
        counted_reply = [reply = std::move(reply), running](std::uint8_t code,
                                                            eb::com::runtime::Serialized_payload answer) {
            reply(code, std::move(answer));
        };
    }
    const Method_dispatcher* self = this;
    m_processor->post([self, entry = std::move(entry), call_id, reply = std::move(counted_reply),
                       payload = std::move(payload), running]() mutable {
        {
            Running_mark mark(self);
            entry(call_id, std::move(reply), std::move(payload));
        }
        running.reset();
    });
}

Method_impl_base::Method_impl_base(std::uint16_t method_index, Method_entry entry, Method_dispatcher& dispatcher)
    : m_method_index(method_index), m_dispatcher(dispatcher) {
    m_dispatcher.register_method(method_index, std::move(entry));
}

Method_impl_base::~Method_impl_base() { m_dispatcher.unregister_method(m_method_index); }

void Method_impl_base::reply_method(const Reply_function& reply, const eb::com::runtime::Shared_bytes& buffer,
                                    std::uint8_t code) {
    if (!reply) return;
    reply(code, eb::com::runtime::Serialized_payload(0, buffer));
}

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
