/*
 * Keeps an in-process registry of service instances, keyed by service and instance name, that
 * connects the providers offering them with the client ports consuming them. All registry state
 * changes under one mutex. Anything that calls outside code (search callbacks, subscription
 * states, event delivery, requests, replies) is posted to one of four serial executors, so it runs
 * after the lock is released and in posting order for its kind. Client ports and search handles
 * hold the core weakly, so after the core is gone their calls do nothing, except a request, which
 * throws. Each method call waits in its instance's pending map until a reply, a dropped reply
 * token, stop_offer or shutdown takes it out.
 */
#include "runtime_core.h"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace ac {
namespace com {
namespace runtime {

using cpp_binding::Subscription_state;
using eb::com::runtime::Instance_id;
using eb::com::runtime::Method_call;
using eb::com::runtime::Serialized_payload;
using eb::com::runtime::Service_handle;

namespace {

// Binds one instance entry to the core and passes it along with every forwarded operation.
class Client_port_impl : public Client_port {
public:
    Client_port_impl(std::weak_ptr<Runtime_core> core, std::shared_ptr<Instance_entry> entry)
        : m_core(std::move(core)), m_entry(std::move(entry)) {}

    // Read without the core's mutex; offer, stop_offer and shutdown store it with release order.
    std::uint8_t service_state() const noexcept override { return m_entry->state.load(std::memory_order_acquire); }

    void register_event(std::uint16_t event_index, Event_ptr_base* event) override {
        if (auto core = m_core.lock()) core->register_event(m_entry, event_index, event);
    }

    void unregister_event(std::uint16_t event_index, Event_ptr_base* event) override {
        if (auto core = m_core.lock()) core->unregister_event(m_entry, event_index, event);
    }

    eb::com::Future<std::shared_ptr<Method_call>> request(std::uint16_t method_index, Serialized_payload payload,
                                                          Reply_function reply) override {
        auto core = m_core.lock();
        // Unlike the other operations, a request cannot be silently skipped, because the caller
        // expects a future.
        if (!core) throw std::logic_error("communication runtime is gone");
        return core->request(m_entry, method_index, std::move(payload), std::move(reply));
    }

    void add_event_subscribers(std::uint16_t event_index, std::weak_ptr<Subscribers> subscribers) override {
        if (auto core = m_core.lock()) core->add_subscribers(m_entry, event_index, std::move(subscribers));
    }

    void report_state(std::uint16_t event_index, std::shared_ptr<Subscribers> subscribers,
                      Event_subscriber* subscriber) override {
        if (auto core = m_core.lock()) core->report_state(m_entry, event_index, std::move(subscribers), subscriber);
    }

private:
    std::weak_ptr<Runtime_core> m_core;
    std::shared_ptr<Instance_entry> m_entry;
};

// Ends its search when the last owner lets go, so dropping the handle is how a caller
// unsubscribes.
class Search_handle : public eb::com::runtime::Service_finder::Subscription_handle {
public:
    Search_handle(std::weak_ptr<Runtime_core> core, std::shared_ptr<Search> search)
        : m_core(std::move(core)), m_search(std::move(search)) {}
    ~Search_handle() override {
        if (auto core = m_core.lock()) {
            core->end_search(m_search);
        } else {
            // With the core gone its executors have already run their queues and stopped, so only
            // the flag is left to clear.
            m_search->active.store(false);
        }
    }

private:
    std::weak_ptr<Runtime_core> m_core;
    std::shared_ptr<Search> m_search;
};

/// Shared by every copy of a provider's reply function; the last copy to go
/// drops the call when it was never answered.
struct Reply_token {
    std::weak_ptr<Runtime_core> core;
    std::shared_ptr<Instance_entry> entry;
    std::uint32_t call_id;
    // Set by the first call of any copy of the reply function; later calls see true and return.
    std::atomic<bool> answered{false};
    // An unanswered call is removed through drop_call, so the caller's future does not wait
    // forever on a reply that can no longer come.
    ~Reply_token() {
        if (answered.load()) return;
        if (auto c = core.lock()) c->drop_call(entry, call_id);
    }
};

/// False when the subscriber has left meanwhile.
bool deliver_state(const std::shared_ptr<Client_port::Subscribers>& subs, Event_subscriber* subscriber,
                   Subscription_state state) {
    // Holding the subscribers' mutex across both the membership check and the callback keeps the
    // member set from changing between them.
    std::lock_guard<std::mutex> lock(subs->mutex);
    if (subs->members.count(subscriber) == 0) return false;
    subscriber->on_subscription_state_change(state);
    return true;
}

}  // namespace

// Pool sizes come from the Component_singleton constants; both pools start with the core.
Runtime_core::Runtime_core()
    : m_pool0(std::make_unique<static_thread_pool>(Component_singleton::kPool0Threads)),
      m_pool1(std::make_unique<static_thread_pool>(Component_singleton::kPool1Threads)) {}

Runtime_core::~Runtime_core() { shutdown(); }

// Stops the executors first, so every queued task has run and later posts return false. Then it
// empties each instance's provider and pending calls and forgets all searches. The destructor
// calls it again.
void Runtime_core::shutdown() {
    m_finder.stop();
    m_requests.stop();
    m_receive.stop();
    m_replies.stop();
    m_pool1->stop();
    m_pool0->stop();
    std::vector<std::unique_ptr<Pending_call>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& kv : m_instances) {
            // Calls are moved out under the lock so their destruction, which breaks the callers'
            // promises, happens only after the lock is released.
            for (auto& call : kv.second->pending) dropped.push_back(std::move(call.second));
            kv.second->pending.clear();
            kv.second->provider.reset();
            kv.second->state.store(Client_port::kNotAvailable, std::memory_order_release);
        }
        m_searches.clear();
    }
    dropped.clear();  // breaks the callers' promises outside the lock
}

// Only pool numbers 0 and 1 exist; for example, 2 throws out_of_range with the message "no thread
// pool 2".
static_thread_pool& Runtime_core::get_thread_pool(std::uint32_t pool_number) {
    if (pool_number == 0) return *m_pool0;
    if (pool_number == 1) return *m_pool1;
    throw std::out_of_range("no thread pool " + std::to_string(pool_number));
}

// Creates the entry on first lookup, so even stop_offer or send_event with unknown names leaves an
// empty entry in the map; nothing here removes entries.
std::shared_ptr<Instance_entry> Runtime_core::entry_locked(const std::string& service, const std::string& instance) {
    auto& slot = m_instances[{service, instance}];
    if (!slot) {
        slot = std::make_shared<Instance_entry>();
        slot->service = service;
        slot->instance = instance;
    }
    return slot;
}

// Only instances that currently have a provider match. Given entries (S,a) offered and (S,b) not
// offered, a search for S with any instance yields just S/a. Results follow the map's ordering by
// name pair.
std::vector<Service_handle> Runtime_core::matches_locked(const Search& search) const {
    std::vector<Service_handle> found;
    for (const auto& kv : m_instances) {
        const Instance_entry& e = *kv.second;
        if (e.service != search.service || !e.provider) continue;
        if (!search.instance.is_any() && search.instance.to_string() != e.instance) continue;
        found.emplace_back(e.service, e.instance);
    }
    return found;
}

// The initial report is queued under the mutex, so it reaches the finder thread ahead of any
// report a later offer or stop_offer posts. The callback runs under the search's mutex and only
// while the search is active.
std::shared_ptr<eb::com::runtime::Service_finder::Subscription_handle> Runtime_core::start_search(
    Callback callback, const std::string& interface_name, const Instance_id& instance) {
    auto search = std::make_shared<Search>();
    search->callback = std::move(callback);
    search->service = interface_name;
    search->instance = instance;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searches.push_back(search);
        auto list = matches_locked(*search);
        // The first report is posted even when nothing matches, so the caller always hears the
        // current state once.
        m_finder.post([search, list]() mutable {
            std::lock_guard<std::mutex> guard(search->mutex);
            if (search->active.load()) search->callback(std::move(list));
        });
    }
    return std::make_shared<Search_handle>(weak_from_this(), search);
}

// Once the search leaves the list no new reports are posted. Already queued reports then see
// active false. Taking the search mutex waits for a callback that is running right now.
void Runtime_core::end_search(const std::shared_ptr<Search>& search) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searches.erase(std::remove(m_searches.begin(), m_searches.end(), search), m_searches.end());
    }
    if (m_finder.running_in_this_thread()) {
        // Called from a callback: the finder thread already holds the search.
        search->active.store(false);
        return;
    }
    std::lock_guard<std::mutex> guard(search->mutex);
    search->active.store(false);
}

// Each matching search gets the full current list of matches, not only the instance that changed.
void Runtime_core::post_search_reports_locked(const std::string& service) {
    for (const auto& search : m_searches) {
        if (search->service != service) continue;
        auto list = matches_locked(*search);
        m_finder.post([search, list]() mutable {
            std::lock_guard<std::mutex> guard(search->mutex);
            if (search->active.load()) search->callback(std::move(list));
        });
    }
}

// A port can be made before the instance is offered; its entry starts as kNotAvailable until
// offer.
std::shared_ptr<Client_port> Runtime_core::client_port(const Service_handle& handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::make_shared<Client_port_impl>(weak_from_this(), entry_locked(handle.service_id(), handle.instance_id()));
}

// Expired subscriber lists are skipped here but stay in the vector until add_subscribers prunes
// them.
void Runtime_core::post_state_to_all_locked(Instance_entry& entry, Subscription_state state) {
    for (auto& s : entry.subscribers) {
        auto subs = s.second.lock();
        if (!subs) continue;
        m_receive.post([subs, state] {
            std::lock_guard<std::mutex> lock(subs->mutex);
            for (Event_subscriber* m : subs->members) m->on_subscription_state_change(state);
        });
    }
}

// An empty provider is rejected, and a second offer of an offered pair throws logic_error. The
// state is stored before anything is posted, so a report_state that runs afterwards already sees
// the instance as available.
void Runtime_core::offer(const std::string& service, const std::string& instance, std::shared_ptr<Provider> provider) {
    if (!provider) throw std::invalid_argument("provider must not be empty");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto entry = entry_locked(service, instance);
    if (entry->provider) throw std::logic_error("instance already offered: " + service + " " + instance);
    entry->provider = std::move(provider);
    entry->state.store(Client_port::kAvailable, std::memory_order_release);
    post_state_to_all_locked(*entry, Subscription_state::subscribed);
    post_search_reports_locked(service);
}

// Returns quietly when the instance is unknown or not offered. Calls still open are answered
// outside the lock with code 0xFF, the same code request uses when there is no provider.
void Runtime_core::stop_offer(const std::string& service, const std::string& instance) {
    std::vector<std::unique_ptr<Pending_call>> open;
    std::shared_ptr<Provider> provider;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = entry_locked(service, instance);
        if (!entry->provider) return;
        // The local copy holds the provider until the function ends, so releasing it, and any
        // destructor that runs then, happens after the mutex is unlocked.
        provider = std::move(entry->provider);
        entry->provider.reset();
        entry->state.store(Client_port::kNotAvailable, std::memory_order_release);
        for (auto& call : entry->pending) open.push_back(std::move(call.second));
        entry->pending.clear();
        post_state_to_all_locked(*entry, Subscription_state::not_subscribed);
        post_search_reports_locked(service);
    }
    for (auto& call : open) deliver_reply(std::move(call), 0xFF, Serialized_payload());
}

// Copies the matching pointers so delivery can run without the core's mutex.
std::vector<Event_ptr_base*> Runtime_core::registrations_locked(const Instance_entry& entry,
                                                               std::uint16_t index) const {
    std::vector<Event_ptr_base*> targets;
    for (const auto& r : entry.registrations)
        if (r.first == index) targets.push_back(r.second);
    return targets;
}

// Returns false when the instance is not offered or the receive thread has stopped. It returns
// true when nothing is registered. Every registered event with this index gets the payload, across
// all consumers.
bool Runtime_core::send_event(const std::string& service, const std::string& instance, std::uint16_t event_index,
                              Serialized_payload payload) {
    std::vector<Event_ptr_base*> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = entry_locked(service, instance);
        if (!entry->provider) return false;
        targets = registrations_locked(*entry, event_index);
    }
    if (targets.empty()) return true;
    return m_receive.post([targets, payload] {
        for (Event_ptr_base* target : targets) {
            // Each target is locked and checked for subscribers on the receive thread, so an event
            // with no subscribers is skipped.
            auto guard = target->lock();
            if (guard && guard->has_subscribers()) guard->event_updated(payload);
        }
    });
}

// A repeated registration of the same index and pointer is ignored, so the pair is never delivered
// to twice.
void Runtime_core::register_event(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                                  Event_ptr_base* ptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& r : entry->registrations)
        if (r.first == index && r.second == ptr) return;
    entry->registrations.emplace_back(index, ptr);
}

// After this returns, no delivery task can still touch the pointer. The exceptions are a call made
// from the receive thread itself, or one made after that thread has stopped.
void Runtime_core::unregister_event(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                                    Event_ptr_base* ptr) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& regs = entry->registrations;
        regs.erase(std::remove(regs.begin(), regs.end(), std::make_pair(index, ptr)), regs.end());
    }
    if (m_receive.running_in_this_thread()) return;
    // Deliveries run in order on the receive thread: once this marker ran,
    // none that may still see the pointer is left.
    auto done = std::make_shared<std::promise<void>>();
    auto flushed = done->get_future();
    if (m_receive.post([done] { done->set_value(); })) flushed.wait();
}

// Expired lists are pruned on every add; the same list added twice stays twice.
void Runtime_core::add_subscribers(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                                   std::weak_ptr<Client_port::Subscribers> subscribers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& list = entry->subscribers;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& s) { return s.second.expired(); }), list.end());
    list.emplace_back(index, std::move(subscribers));
}

// Posted to the receive thread, so it is ordered after the state changes that offer and stop_offer
// posted there. If the instance is offered, the subscriber gets subscribed and the provider is
// told; otherwise the subscriber gets subscription_pending.
void Runtime_core::report_state(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                                std::shared_ptr<Client_port::Subscribers> subs, Event_subscriber* subscriber) {
    m_receive.post([this, entry, index, subs, subscriber] {
        const bool offered = entry->state.load(std::memory_order_acquire) == Client_port::kAvailable;
        const auto state = offered ? Subscription_state::subscribed : Subscription_state::subscription_pending;
        if (deliver_state(subs, subscriber, state) && offered) announce_subscription(entry, index, subs);
    });
}

// The send function given to the provider holds only weak references, so it returns false once the
// core or the subscribers are gone.
void Runtime_core::announce_subscription(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                                         const std::shared_ptr<Client_port::Subscribers>& subs) {
    std::shared_ptr<Provider> provider;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        provider = entry->provider;
    }
    if (!provider) return;  // the offer stopped meanwhile
    std::weak_ptr<Runtime_core> core = weak_from_this();
    std::weak_ptr<Provider> sender = provider;
    std::weak_ptr<Client_port::Subscribers> target = subs;
    // Called without any runtime lock: the provider may send from here.
    provider->on_subscribe(index, [core, entry, sender, index, target](Serialized_payload payload) {
        auto live = core.lock();
        return live && live->send_event_to(entry, sender, index, target, std::move(payload));
    });
}

// Returns false if the offer has been replaced or stopped, or if the receive thread has stopped.
// Delivery reaches only the events that own the target subscribers, not every registration of the
// index.
bool Runtime_core::send_event_to(const std::shared_ptr<Instance_entry>& entry, const std::weak_ptr<Provider>& sender,
                                 std::uint16_t index, const std::weak_ptr<Client_port::Subscribers>& target,
                                 Serialized_payload payload) {
    std::vector<Event_ptr_base*> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the offer that announced the subscriber may use it.
        if (!entry->provider || entry->provider != sender.lock()) return false;
        targets = registrations_locked(*entry, index);
    }
    if (targets.empty()) return true;
    return m_receive.post([targets, target, payload] {
        auto subs = target.lock();
        if (!subs) return;  // the consumer's event object is gone
        for (Event_ptr_base* candidate : targets) {
            auto guard = candidate->lock();
            if (guard && guard->owns(*subs) && guard->has_subscribers()) guard->event_updated(payload);
        }
    });
}

// Call ids come from one counter shared by all instances; the first call gets id 1. Without a
// provider the call is answered with code 0xFF at once and is never put in the pending map.
eb::com::Future<std::shared_ptr<Method_call>> Runtime_core::request(const std::shared_ptr<Instance_entry>& entry,
                                                                    std::uint16_t method_index,
                                                                    Serialized_payload payload, Reply_function reply) {
    auto call = std::make_unique<Pending_call>();
    call->reply = std::move(reply);
    auto handle = call->handle.get_future();
    std::shared_ptr<Provider> provider;
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_next_call_id++;
        call->call = std::make_shared<Method_call>(Method_call{id});
        provider = entry->provider;
        // The call is moved into the map only when offered; otherwise it stays local for the
        // immediate reply below.
        if (provider) entry->pending.emplace(id, std::move(call));
    }
    if (!provider) {
        deliver_reply(std::move(call), 0xFF, Serialized_payload());
        return handle;
    }
    // Every copy of provider_reply shares this token. When the last copy is destroyed unanswered,
    // the token drops the call.
    auto token = std::make_shared<Reply_token>();
    token->core = weak_from_this();
    token->entry = entry;
    token->call_id = id;
    Provider_reply provider_reply = [token](std::uint8_t code, Serialized_payload answer) {
        if (token->answered.exchange(true)) return;
        if (auto core = token->core.lock()) core->complete_call(token->entry, token->call_id, code, std::move(answer));
    };
    // Provider requests run one at a time on the request thread, in the order they were made.
    m_requests.post([provider, method_index, payload, provider_reply]() mutable {
        provider->on_request(method_index, std::move(payload), std::move(provider_reply));
    });
    return handle;
}

// An id that is no longer pending, for example already answered with 0xFF by stop_offer, is
// ignored.
void Runtime_core::complete_call(const std::shared_ptr<Instance_entry>& entry, std::uint32_t call_id,
                                 std::uint8_t code, Serialized_payload payload) {
    std::unique_ptr<Pending_call> call;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = entry->pending.find(call_id);
        if (it == entry->pending.end()) return;
        call = std::move(it->second);
        entry->pending.erase(it);
    }
    deliver_reply(std::move(call), code, std::move(payload));
}

void Runtime_core::drop_call(const std::shared_ptr<Instance_entry>& entry, std::uint32_t call_id) {
    std::unique_ptr<Pending_call> call;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = entry->pending.find(call_id);
        if (it == entry->pending.end()) return;
        call = std::move(it->second);
        entry->pending.erase(it);
    }
    // Destroyed on the reply thread, like an answer, so a broken promise's
    // continuation never runs on the provider's thread.
    std::shared_ptr<Pending_call> shared(std::move(call));
    // When the reply thread has stopped, the call is destroyed here instead.
    if (!m_replies.post([shared]() mutable { shared.reset(); })) shared.reset();
}

// If the post fails because the reply thread has stopped, the task and the call are destroyed
// right away, and the caller's promise is broken instead of being set.
void Runtime_core::deliver_reply(std::unique_ptr<Pending_call> call, std::uint8_t code, Serialized_payload payload) {
    std::shared_ptr<Pending_call> shared(std::move(call));
    m_replies.post([shared, code, payload]() mutable {
        // The handle is ready before the reply is handed over, so a caller
        // that has its result never sees its call as still open.
        shared->handle.set_value(shared->call);
        // Moving the function out and clearing the field means it runs at most once, and its
        // captures are released after it runs.
        Reply_function reply = std::move(shared->reply);
        shared->reply = nullptr;
        if (reply) reply(code, std::move(payload));
    });
}

}  // namespace runtime
}  // namespace com
}  // namespace ac
