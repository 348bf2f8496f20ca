/*
 * Implements a skeleton's provided port. It offers a service instance to the runtime, keeps its
 * events in a table by index, hands incoming requests to a single request handler, and sends event
 * payloads. Everything the runtime reaches lives in a Shared object held by both the port and the
 * Port_provider given to the runtime, so runtime callbacks still find valid state after the port
 * is gone. A thread-local target sends whatever is produced while answering a new subscription to
 * that subscriber alone. A process-wide registry keyed by service and instance lets the test
 * functions at the end reach a port's events.
 */
#include "ac/com/cpp_binding/skeleton/Pport.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "ac/com/exceptions.h"
#include "ac/com/runtime/Provider.h"
#include "ac/com/runtime/skeleton_testing.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

using eb::com::runtime::Serialized_payload;

/// What the runtime reaches of a port: it may outlive the port while the
/// runtime still holds the provider.
struct Pport::Shared {
    std::string service;
    std::string instance;
    // Atomic because send() and the destructor read it without taking the mutex.
    std::atomic<bool> offered{false};
    // Unsigned 16-bit, so ids wrap from 65535 back to 0.
    std::atomic<std::uint16_t> next_call_id{0};

    // Held while the runtime calls into an event, so an event that unregisters
    // waits until that call is over.
    std::mutex mutex;
    // Plain pointers, not owned: an event stays callable through this map until unregister_event
    // erases its entry.
    std::map<std::uint16_t, Provided_event_base*> events;
    Request_handler request_handler;

    template <class Call>
    bool with_event(std::uint16_t index, Call&& call) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = events.find(index);
        if (it == events.end()) return false;
        call(*it->second);
        return true;
    }
};

namespace {

/// The new subscriber a port is answering on this thread: sends of that
/// event made meanwhile (by request_event_update) go to it alone.
struct Unicast_target {
    // Compared by identity in send(); null means no unicast is active on this thread.
    const Pport::Shared* port = nullptr;
    std::uint16_t event_index = 0;
    const runtime::Event_unicast* send = nullptr;
};
thread_local Unicast_target t_unicast;

class Unicast_scope {
public:
    // The previous target is saved and restored on exit, so a subscription answered inside another
    // one unwinds to the outer target.
    Unicast_scope(const Pport::Shared* port, std::uint16_t event_index, const runtime::Event_unicast* send)
        : m_previous(t_unicast) {
        t_unicast = Unicast_target{port, event_index, send};
    }
    ~Unicast_scope() { t_unicast = m_previous; }
    Unicast_scope(const Unicast_scope&) = delete;
    Unicast_scope& operator=(const Unicast_scope&) = delete;

private:
    Unicast_target m_previous;
};

class Port_provider : public runtime::Provider {
public:
    explicit Port_provider(std::shared_ptr<Pport::Shared> shared) : m_shared(std::move(shared)) {}

    void on_request(std::uint16_t method_index, Serialized_payload request, runtime::Provider_reply reply) override {
        // The handler is copied under the mutex and run without it, so a slow handler does not
        // block events from registering and may itself replace the handler.
        Request_handler handler;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            handler = m_shared->request_handler;
        }
        if (!handler) return;  // dropping the reply function drops the call
        // Every request reaching a handler takes the next id. Dropped requests take none.
        const std::uint16_t call_id = m_shared->next_call_id.fetch_add(1);
        handler(method_index, call_id, std::move(reply), std::move(request));
    }

    // A field's subscriber gets the current value at once, not only at the
    // next store.
    void on_subscribe(std::uint16_t event_index, runtime::Event_unicast unicast) override {
        // The scope lasts only for this call. A send of this event index on this thread is
        // unicast; if the index is not registered, nothing is sent.
        Unicast_scope scope(m_shared.get(), event_index, &unicast);
        m_shared->with_event(event_index, [](Provided_event_base& event) { event.request_event_update(); });
    }

private:
    std::shared_ptr<Pport::Shared> m_shared;
};

// Ports by service and instance, for the runtime's test control.
std::mutex g_registry_mutex;
// Weak entries, so the registry never keeps a port's shared state alive.
std::map<std::pair<std::string, std::string>, std::weak_ptr<Pport::Shared>> g_registry;

std::shared_ptr<Pport::Shared> find_port(const std::string& service, const std::string& instance) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_registry.find({service, instance});
    // Null both for an unknown key and for a port that has already been destroyed.
    return it == g_registry.end() ? nullptr : it->second.lock();
}

}  // namespace

Pport::Pport(std::string service_id, eb::com::runtime::Instance_id instance,
             connector::Service_interface_description description)
    : m_description(description), m_shared(std::make_shared<Shared>()) {
    const std::string& text = instance.to_string();
    // An empty or "any" instance is refused before anything is registered, so a throwing
    // constructor leaves no registry entry behind.
    if (text.empty() || instance.is_any()) {
        throw Invalid_argument_exception("Instance identifier refused: \"" + text + "\"");
    }
    m_info.service_id = std::move(service_id);
    m_info.instance_id = text;
    m_shared->service = m_info.service_id;
    m_shared->instance = m_info.instance_id;
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    // A second port with the same service and instance overwrites this entry.
    g_registry[{m_shared->service, m_shared->instance}] = m_shared;
}

Pport::~Pport() {
    // Errors from stop_offer are swallowed because a destructor must not throw.
    if (offered()) {
        try {
            stop_offer();
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_registry.find({m_shared->service, m_shared->instance});
    // The identity check leaves a newer port with the same key registered.
    if (it != g_registry.end() && it->second.lock() == m_shared) g_registry.erase(it);
}

void Pport::start_offer() {
    // offered becomes true only after offer_service returns, so if it throws, the port stays
    // unoffered.
    runtime::offer_service(m_shared->service, m_shared->instance, std::make_shared<Port_provider>(m_shared));
    m_shared->offered.store(true);
    // The deployment serializes every event of this port as SOME/IP payload;
    // subscribers waiting for the offer get the current values.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Holding the mutex keeps events from unregistering between the loops. Every type is set
    // before any update is requested, so the first updates already use it.
    for (auto& event : m_shared->events) event.second->set_serialization_types({0});
    for (auto& event : m_shared->events) event.second->request_event_update();
}

void Pport::stop_offer() {
    // The flag is cleared before the runtime stop, so sends racing with it return early.
    m_shared->offered.store(false);
    runtime::stop_offer_service(m_shared->service, m_shared->instance);
}

bool Pport::offered() const noexcept { return m_shared->offered.load(); }

void Pport::register_event(std::uint16_t event_index, Provided_event_base* event) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->events[event_index] = event;
}

void Pport::unregister_event(std::uint16_t event_index) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->events.erase(event_index);
}

void Pport::send(std::uint16_t event_index, std::vector<Serialized_payload> payloads) {
    // Payloads for a port that is not offered are discarded without error.
    if (!offered()) return;
    const Unicast_target& unicast = t_unicast;
    // For example, while on_subscribe for event 3 of this port runs, a send of event 3 on the same
    // thread goes to the new subscriber, but event 5, or any send on another thread or another
    // port, is broadcast.
    const bool to_new_subscriber = unicast.port == m_shared.get() && unicast.event_index == event_index;
    // Each payload goes out as a separate message, in vector order.
    for (auto& payload : payloads) {
        if (to_new_subscriber) {
            (*unicast.send)(std::move(payload));
        } else {
            runtime::send_event(m_shared->service, m_shared->instance, event_index, std::move(payload));
        }
    }
}

void Pport::set_request_handler(Request_handler handler) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // An empty handler makes on_request drop every later request.
    m_shared->request_handler = std::move(handler);
}

}  // namespace skeleton
}  // namespace cpp_binding

namespace runtime {
namespace testing {

bool set_serialization_types(const std::string& service, const std::string& instance, std::uint16_t event_index,
                             const std::vector<std::uint32_t>& types) {
    // False when the port is unknown or already destroyed, or when it has no event at that index.
    auto port = cpp_binding::skeleton::find_port(service, instance);
    return port && port->with_event(event_index, [&](cpp_binding::skeleton::Provided_event_base& event) {
               event.set_serialization_types(types);
           });
}

bool request_event_update(const std::string& service, const std::string& instance, std::uint16_t event_index) {
    auto port = cpp_binding::skeleton::find_port(service, instance);
    return port && port->with_event(event_index,
                                    [](cpp_binding::skeleton::Provided_event_base& event) { event.request_event_update(); });
}

}  // namespace testing
}  // namespace runtime
}  // namespace com
}  // namespace ac
