/*
 * Keeps at most one communication runtime core per process. The Component_singleton constructor
 * publishes a new Runtime_core in file-scope globals, and its destructor shuts the core down and
 * unpublishes it. The accessors and the free offer, stop-offer and send-event functions reach the
 * core through live_core, which throws std::logic_error when none is published. The file also
 * defines Instance_id::Any and the subscriber bookkeeping of the proxy's Event_base.
 */
#include "ac/com/runtime/Component_singleton.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "ac/com/runtime/Provider.h"
#include "runtime_core.h"

namespace ac {
namespace com {
namespace runtime {

namespace {
std::mutex g_mutex;
std::shared_ptr<Runtime_core> g_core;
bool g_exists = false;

// Returns a copy of the shared pointer, so a call made through it keeps the core alive even if the
// singleton is destroyed on another thread meanwhile.
std::shared_ptr<Runtime_core> live_core() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_core) throw std::logic_error("communication runtime does not exist");
    return g_core;
}
}  // namespace

// Both arguments are ignored. The existence check and the publish share one lock, so two threads
// constructing at once get one runtime and one std::logic_error.
Component_singleton::Component_singleton(bool, const std::string&) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_exists) throw std::logic_error("communication runtime already exists");
    m_core = std::make_shared<Runtime_core>();
    g_core = m_core;
    g_exists = true;
}

Component_singleton::~Component_singleton() {
    // Stopped while still reachable: work drained now may use the runtime.
    m_core->shutdown();
    // g_mutex is taken only after shutdown, so drained work that calls live_core does not
    // deadlock. A new singleton cannot be constructed until the old core has finished shutting
    // down.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_core.reset();
    g_exists = false;
}

bool Component_singleton::exists() noexcept {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_exists;
}

Thread_pool_factory& Component_singleton::get_thread_pool_factory() { return *live_core(); }

eb::com::runtime::Service_finder& Component_singleton::get_service_finder() { return *live_core(); }

std::shared_ptr<Runtime_core> Component_singleton::core() { return live_core(); }

std::shared_ptr<cpp_binding::proxy::Client_port> Component_singleton::client_port(
    const eb::com::runtime::Service_handle& handle) {
    return live_core()->client_port(handle);
}

void offer_service(const std::string& service, const std::string& instance, std::shared_ptr<Provider> provider) {
    live_core()->offer(service, instance, std::move(provider));
}

void stop_offer_service(const std::string& service, const std::string& instance) {
    live_core()->stop_offer(service, instance);
}

bool send_event(const std::string& service, const std::string& instance, std::uint16_t event_index,
                eb::com::runtime::Serialized_payload payload) {
    return live_core()->send_event(service, instance, event_index, std::move(payload));
}

}  // namespace runtime
}  // namespace com
}  // namespace ac

namespace eb {
namespace com {
namespace runtime {
// Any is the text "*", so an Instance_id made from "*" also counts as any.
const Instance_id Instance_id::Any{"*"};
}  // namespace runtime
}  // namespace com
}  // namespace eb

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

// The subscriber set is shared with the client port under this event's index. Without a port,
// subscriptions are only recorded here.
Event_base::Event_base(std::uint16_t event_index, Service_info info, std::shared_ptr<Client_port> client_port)
    : m_event_index(event_index),
      m_info(std::move(info)),
      m_client_port(std::move(client_port)),
      m_subscribers(std::make_shared<Client_port::Subscribers>()) {
    if (m_client_port) m_client_port->add_event_subscribers(m_event_index, m_subscribers);
}

// Empties the set rather than freeing it, since the client port may still hold it; whoever holds
// it afterwards finds no subscriber pointers in it.
Event_base::~Event_base() {
    std::lock_guard<std::mutex> lock(m_subscribers->mutex);
    m_subscribers->members.clear();
}

// The second argument is ignored. The subscriber is in the set before the port reports state, and
// report_state runs without the set's mutex held.
void Event_base::internal_subscribe(Event_subscriber* subscriber, bool) {
    {
        std::lock_guard<std::mutex> lock(m_subscribers->mutex);
        m_subscribers->members.insert(subscriber);
    }
    if (m_client_port) m_client_port->report_state(m_event_index, m_subscribers, subscriber);
}

void Event_base::internal_unsubscribe(Event_subscriber* subscriber) {
    std::lock_guard<std::mutex> lock(m_subscribers->mutex);
    // The state change is sent only when the subscriber was present, so a repeated unsubscribe
    // notifies once. This callback and on_event_sample below run under the set's mutex, so a
    // callback must not subscribe or unsubscribe on this event; doing so would lock that mutex
    // again.
    if (m_subscribers->members.erase(subscriber) != 0)
        subscriber->on_subscription_state_change(Subscription_state::not_subscribed);
}

void Event_base::notify_all_subscribers() {
    std::lock_guard<std::mutex> lock(m_subscribers->mutex);
    for (Event_subscriber* s : m_subscribers->members) s->on_event_sample();
}

bool Event_base::has_subscribers() const {
    std::lock_guard<std::mutex> lock(m_subscribers->mutex);
    return !m_subscribers->members.empty();
}

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
