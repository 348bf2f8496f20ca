/*
 * Declares the registry's data and the core that ties it to thread pools and service finding. An
 * Instance_entry per service and instance pair holds availability, the offering provider, consumer
 * event registrations, subscriber lists and pending method calls. A Search holds one finder
 * subscription. A Pending_call pairs a caller's promise with its reply function. Runtime_core owns
 * all of these, and its public methods are reached both from providers and from client ports.
 */
#pragma once
// The registry and threads behind Component_singleton.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/Provider.h"
#include "ac/com/static_thread_pool.h"
#include "eb/com/runtime/Service_finder.h"
#include "serial_executor.h"

namespace ac {
namespace com {
namespace runtime {

using cpp_binding::proxy::Client_port;
using cpp_binding::proxy::Event_ptr_base;
using cpp_binding::proxy::Event_subscriber;
using cpp_binding::proxy::Reply_function;

// Owned by its instance's pending map until answered or dropped. Destroying it without setting the
// handle breaks the caller's future.
struct Pending_call {
    Reply_function reply;
    eb::com::Promise<std::shared_ptr<eb::com::runtime::Method_call>> handle;
    std::shared_ptr<eb::com::runtime::Method_call> call;
};

struct Instance_entry {
    std::string service;
    std::string instance;
    // Atomic so client ports can read it without the core's mutex.
    std::atomic<std::uint8_t> state{Client_port::kNotAvailable};
    // Guarded by the core's mutex:
    std::shared_ptr<Provider> provider;
    // Index and event pointer pairs; the pointers are not owned and stay valid only until
    // unregister_event returns.
    std::vector<std::pair<std::uint16_t, Event_ptr_base*>> registrations;
    // Weak, so subscriber lists of destroyed consumers simply expire.
    std::vector<std::pair<std::uint16_t, std::weak_ptr<Client_port::Subscribers>>> subscribers;
    // Keyed by call id, unique while the counter has not wrapped.
    std::map<std::uint32_t, std::unique_ptr<Pending_call>> pending;
};

struct Search {
    // Held while a report runs, so end_search can wait for a running callback.
    std::mutex mutex;
    // Cleared by end_search or by the handle when the core is gone; reports check it before
    // calling back.
    std::atomic<bool> active{true};
    eb::com::runtime::Service_finder::Callback callback;
    std::string service;
    eb::com::runtime::Instance_id instance;
};

class Runtime_core : public std::enable_shared_from_this<Runtime_core>,
                     public Thread_pool_factory,
                     public eb::com::runtime::Service_finder {
public:
    Runtime_core();
    ~Runtime_core() override;

    // Stops all executors and pools and clears providers, pending calls and searches.
    void shutdown();

    static_thread_pool& get_thread_pool(std::uint32_t pool_number) override;
    std::shared_ptr<Subscription_handle> start_search(Callback callback, const std::string& interface_name,
                                                      const eb::com::runtime::Instance_id& instance) override;

    std::shared_ptr<Client_port> client_port(const eb::com::runtime::Service_handle& handle);

    void offer(const std::string& service, const std::string& instance, std::shared_ptr<Provider> provider);
    void stop_offer(const std::string& service, const std::string& instance);
    bool send_event(const std::string& service, const std::string& instance, std::uint16_t event_index,
                    eb::com::runtime::Serialized_payload payload);

    // Client port operations.
    void register_event(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index, Event_ptr_base* ptr);
    void unregister_event(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index, Event_ptr_base* ptr);
    void add_subscribers(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                         std::weak_ptr<Client_port::Subscribers> subscribers);
    void report_state(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                      std::shared_ptr<Client_port::Subscribers> subs, Event_subscriber* subscriber);
    eb::com::Future<std::shared_ptr<eb::com::runtime::Method_call>> request(
        const std::shared_ptr<Instance_entry>& entry, std::uint16_t method_index,
        eb::com::runtime::Serialized_payload payload, Reply_function reply);
    void complete_call(const std::shared_ptr<Instance_entry>& entry, std::uint32_t call_id, std::uint8_t code,
                       eb::com::runtime::Serialized_payload payload);
    // Removes an unanswered call and destroys it on the reply thread.
    void drop_call(const std::shared_ptr<Instance_entry>& entry, std::uint32_t call_id);

    void end_search(const std::shared_ptr<Search>& search);

private:
    std::shared_ptr<Instance_entry> entry_locked(const std::string& service, const std::string& instance);
    std::vector<eb::com::runtime::Service_handle> matches_locked(const Search& search) const;
    void post_search_reports_locked(const std::string& service);
    void post_state_to_all_locked(Instance_entry& entry, cpp_binding::Subscription_state state);
    std::vector<Event_ptr_base*> registrations_locked(const Instance_entry& entry, std::uint16_t index) const;
    void announce_subscription(const std::shared_ptr<Instance_entry>& entry, std::uint16_t index,
                               const std::shared_ptr<Client_port::Subscribers>& subs);
    bool send_event_to(const std::shared_ptr<Instance_entry>& entry, const std::weak_ptr<Provider>& sender,
                       std::uint16_t index, const std::weak_ptr<Client_port::Subscribers>& target,
                       eb::com::runtime::Serialized_payload payload);
    void deliver_reply(std::unique_ptr<Pending_call> call, std::uint8_t code,
                       eb::com::runtime::Serialized_payload payload);

    std::unique_ptr<static_thread_pool> m_pool0;
    std::unique_ptr<static_thread_pool> m_pool1;
    // Runs search reports.
    Serial_executor m_finder{"finder"};
    // Runs provider on_request calls.
    Serial_executor m_requests{"request"};
    // Delivers events and subscription states, in order.
    Serial_executor m_receive{"receive"};
    // Sets call results and invokes reply functions.
    Serial_executor m_replies{"reply"};

    // Guards the maps, searches, counter and the entry fields marked above; never held while
    // outside code runs.
    std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Instance_entry>> m_instances;
    std::vector<std::shared_ptr<Search>> m_searches;
    // Starts at 1 and is incremented under m_mutex for every request.
    std::uint32_t m_next_call_id = 1;
};

}  // namespace runtime
}  // namespace com
}  // namespace ac
