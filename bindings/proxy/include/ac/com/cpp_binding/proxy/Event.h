#pragma once
// Proxy events: the shared per-instance event object with its sample queue
// (`Event<E>`), its guarded owner in the per-type registry (`Event_ptr<E>`),
// and the notifier of one proxy field (`Event_impl<E>`).
//
// Threading:
// - `Event<E>::event_updated` runs on the runtime's receive thread.
// - `Event_impl<E>` state tasks and receive-handler dispatches run on its own
//   strand (pool 0); `subscribe`, `unsubscribe`, `set_receive_handler` and
//   `update_cache` may be called from any thread.
// - Destroying a notifier blocks until its strand finished its work (unless
//   called from that strand) and until the runtime released its guards.
//   Destroying it from one of its own strand tasks is safe: the running task
//   notices and touches nothing of it afterwards.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ac/com/Deadline_guard.h"
#include "ac/com/Strand.h"
#include "ac/com/apply_callout.h"
#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/cpp_binding/proxy/Rport.h"
#include "ac/com/cpp_binding/traits.h"
#include "ac/com/exceptions.h"
#include "ac/com/cpp_binding/proxy/incidents.h"
#include "ac/com/log/Generic_logger.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

/// Samples kept per event and instance.
constexpr std::size_t kQueueLength = 100;

namespace detail {

template <class Sample>
std::int64_t emplace_sample(Sample&& sample, std::deque<std::shared_ptr<const Sample>>& queue,
                            std::size_t queue_length, std::int64_t first_index) {
    if (queue.size() >= queue_length) {
        queue.pop_front();
        ++first_index;
    }
    queue.push_back(std::make_shared<const Sample>(std::move(sample)));
    return first_index;
}

/// Copies the samples a subscriber has not seen into its cache; returns true
/// when there was at least one.
template <class Sample>
bool copy_samples_to_cache(std::vector<std::shared_ptr<const Sample>>& cache, Event_cache_update_policy policy,
                           std::size_t cache_size, const std::deque<std::shared_ptr<const Sample>>& queue,
                           std::int64_t& consumed_index, std::int64_t first_index) {
    const std::int64_t d = static_cast<std::int64_t>(queue.size());
    const std::int64_t end = first_index + d;
    const std::int64_t n = static_cast<std::int64_t>(cache_size);
    const std::int64_t c = consumed_index;
    std::int64_t g = (c > first_index) ? std::min(end - c, n) : std::min(d, n);
    if (g < 0) g = 0;
    auto newest_begin = queue.end() - g;
    if (policy == Event_cache_update_policy::replace || g == n) {
        cache.assign(newest_begin, queue.end());
    } else {
        const std::int64_t l = static_cast<std::int64_t>(cache.size());
        if (l + g > n) {
            cache.erase(cache.begin(), cache.begin() + (l + g - n));
        }
        cache.insert(cache.end(), newest_begin, queue.end());
    }
    consumed_index = end;
    return g > 0;
}

}  // namespace detail

template <class E>
class Event : public Event_base {
public:
    using traits = Event_traits<E>;
    using sample_type = typename traits::sample_type;
    using sample_ptr = std::shared_ptr<const sample_type>;

    Event(const Service_info& info, std::shared_ptr<Client_port> port, ::ac::com::log::Generic_logger& logger)
        : Event_base(traits::event_index, info, std::move(port)), m_logger(logger) {}

    void event_updated(eb::com::runtime::Serialized_payload payload) override {
        if (payload.kind != 0) return;
        std::vector<std::uint8_t> bytes(payload.begin, payload.end);
        sample_type sample;
        try {
            sample = traits::deserialize(std::move(bytes));
        } catch (const std::exception& e) {
            m_logger.trace(log::incidents::Event_deserialize_exception{service_info(), event_index()},
                           std::string(e.what()));
            return;
        }
        m_logger.trace(log::incidents::Event_update_rx{service_info(), event_index()}, sample);
        {
            std::unique_lock<std::shared_mutex> lock(m_samples_lock);
            std::int64_t first = detail::emplace_sample(std::move(sample), m_samples, kQueueLength,
                                                        m_first_sample_index.load());
            m_first_sample_index.store(first);
            m_end_sample_index.store(first + static_cast<std::int64_t>(m_samples.size()));
        }
        notify_all_subscribers();
    }

    /// Samples dropped from the front of the full queue since the event was
    /// created: the sequence number of the oldest queued sample.
    std::int64_t dropped_count() const noexcept { return m_first_sample_index.load(); }
    /// Samples queued since the event was created: one past the sequence
    /// number of the newest sample.
    std::int64_t received_count() const noexcept { return m_end_sample_index.load(); }

    std::deque<sample_ptr> m_samples;
    std::atomic<std::int64_t> m_first_sample_index{0};  // dropped count
    std::atomic<std::int64_t> m_end_sample_index{0};    // received count
    mutable std::shared_mutex m_samples_lock;

private:
    ::ac::com::log::Generic_logger& m_logger;
};

/// Owner of the shared event of one instance; lives in the per-type registry
/// until the process ends.
template <class E>
class Event_ptr : public Event_ptr_base {
public:
    Event_ptr() = default;
    ~Event_ptr() override = default;

    /// For a notifier being built (under the registry mutex).
    Guarded_ptr<Event<E>> get(const Rport& port) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_event) {
            m_event = std::make_shared<Event<E>>(port.service_info(), port.client_port(), port.logger());
            std::shared_ptr<Client_port> client_port = port.client_port();
            client_port->register_event(Event_traits<E>::event_index, this);
            m_active = true;
        }
        return Guarded_ptr<Event<E>>(m_event, [this] { notifier_release(); });
    }

    Guarded_ptr<Event_base> lock() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active || !m_event) return Guarded_ptr<Event_base>();
        ++m_lock_count;
        return Guarded_ptr<Event_base>(m_event, [this] { runtime_release(); });
    }

private:
    long users_locked() const { return m_event ? m_event.use_count() : 0; }

    void notifier_release() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (users_locked() - static_cast<long>(m_lock_count) == 1) m_active = false;
        m_lock_released.wait(lock, [this] { return m_lock_count == 0; });
        if (m_event && m_event.use_count() == 1) {
            std::shared_ptr<Event<E>> last = std::move(m_event);
            m_event.reset();
            lock.unlock();
            last.reset();
        }
    }

    void runtime_release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_lock_count;
        if (users_locked() - static_cast<long>(m_lock_count) > 1 && !m_active) m_active = true;
        m_lock_released.notify_all();
    }

    std::mutex m_mutex;
    bool m_active = true;
    std::size_t m_lock_count = 0;
    std::condition_variable m_lock_released;
    std::shared_ptr<Event<E>> m_event;
};

/// The notifier of one proxy field.
template <class E>
class Event_impl : public Event_subscriber {
public:
    using traits = Event_traits<E>;
    using sample_type = typename traits::sample_type;
    using sample_ptr = std::shared_ptr<const sample_type>;

    /// Limit of a receive handler before its overrun is traced (ms).
    static constexpr unsigned long kHandlerLimit = 250;

    Event_impl(const Rport& port, static_thread_pool& pool) : m_rport(&port), m_strand(Strand::make(pool)) {
        std::lock_guard<std::mutex> lock(registry_mutex());
        auto& registry = event_instances();
        eb::com::runtime::Instance_id id(port.service_info().instance_id);
        auto it = registry.find(id);
        if (it == registry.end()) it = registry.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple()).first;
        m_event = it->second.get(port);
    }

    ~Event_impl() override {
        unsubscribe();
        m_strand->internal_wait();
        // Tasks still queued (only when destroyed from the strand itself) see
        // this and leave the notifier alone.
        m_alive->store(false);
        m_strand.reset();
        m_event.reset();
        m_subscription_state_handler = nullptr;
        m_receive_handler = nullptr;
        m_cache.clear();
    }

    Event_impl(const Event_impl&) = delete;
    Event_impl& operator=(const Event_impl&) = delete;

    void subscribe(Event_cache_update_policy policy, std::size_t cache_size) {
        if (cache_size == 0) {
            trace<log::incidents::Event_subscribe_with_cache_size_zero>();
            throw Invalid_argument_exception("cache_size cannot be smaller than 1");
        }
        if (cache_size > kQueueLength) {
            trace<log::incidents::Event_subscribe_with_cache_size_bigger_than_queue_length>();
            throw Invalid_argument_exception("cach_size cannot be bigger than Queue_length");
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<sample_ptr> fresh;
            fresh.reserve(cache_size);
            m_cache.swap(fresh);
            m_cache_size = cache_size;
            m_cache_update_policy = policy;
            m_handler_armed = true;
            if (m_subscribed) return;
        }
        m_event->internal_subscribe(this, true);
        const std::int64_t end = m_event->m_end_sample_index.load();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_subscribed = true;
            const std::int64_t first = m_event->m_first_sample_index.load();
            m_consumed_index = m_notified_index = (end != first) ? end - 1 : end;
        }
        on_event_sample();
    }

    void unsubscribe() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_subscribed) return;
            m_subscribed = false;
            m_cache_update_policy = Event_cache_update_policy::accumulate;
            m_cache_size = 0;
            std::vector<sample_ptr> gone;
            gone.swap(m_cache);
        }
        m_event->internal_unsubscribe(this);
    }

    void set_receive_handler(std::function<void()> handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receive_handler = std::move(handler);
        m_handler_armed = true;
    }

    void set_subscription_state_handler(std::function<void(Subscription_state)> handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subscription_state_handler = std::move(handler);
    }

    /// Copies new samples into the cache; false when nothing new or not subscribed.
    bool update_cache() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_subscribed) {
            trace<log::incidents::Event_update_when_not_subscribed>();
            return false;
        }
        trace<log::incidents::Event_cache_update>();
        m_handler_armed = true;
        std::shared_lock<std::shared_mutex> samples(m_event->m_samples_lock);
        return detail::copy_samples_to_cache(m_cache, m_cache_update_policy, m_cache_size, m_event->m_samples,
                                             m_consumed_index, m_event->m_first_sample_index.load());
    }

    /// The cached samples, oldest first (a copy of the pointers).
    std::vector<sample_ptr> cache() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cache;
    }

    Subscription_state subscription_state() const noexcept { return m_subscription_state.load(); }

    void on_subscription_state_change(Subscription_state state) override {
        m_reported_subscription_state.store(state);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state_post_pending) return;
        m_state_post_pending = true;
        auto alive = m_alive;
        m_strand->internal_post([this, alive] {
            if (alive->load()) state_task(alive);
        });
    }

    void on_event_sample() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sample_post_pending || !dispatch_due_locked()) return;
        m_sample_post_pending = true;
        auto alive = m_alive;
        m_strand->internal_post([this, alive] {
            if (alive->load()) dispatch_task(alive);
        });
    }

    std::uint16_t event_index() const noexcept { return traits::event_index; }
    const Event<E>& event() const noexcept { return *m_event; }

private:
    static std::map<eb::com::runtime::Instance_id, Event_ptr<E>>& event_instances() {
        static std::map<eb::com::runtime::Instance_id, Event_ptr<E>> m_event_instances;
        return m_event_instances;
    }
    static std::mutex& registry_mutex() {
        static std::mutex m_evt_inst_mutex;
        return m_evt_inst_mutex;
    }

    template <class Incident>
    void trace() const {
        m_rport->logger().trace(Incident{m_rport->service_info(), traits::event_index});
    }

    bool dispatch_due_locked() const {
        const std::int64_t end = m_event->m_end_sample_index.load();
        return m_subscribed && m_receive_handler && end != m_consumed_index && end != m_notified_index &&
               m_handler_armed;
    }

    void state_task(const std::shared_ptr<std::atomic<bool>>& alive) {
        if (!alive->load()) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        const Subscription_state next = m_reported_subscription_state.load();
        if (next != m_subscription_state.load()) {
            m_subscription_state.store(next);
            if (m_subscription_state_handler) {
                auto handler = m_subscription_state_handler;
                lock.unlock();
                ::ac::com::log::Generic_logger& logger = m_rport->logger();
                const std::uint16_t index = traits::event_index;
                apply_callout_with_on_exception(
                    handler,
                    [&logger, index] {
                        logger.trace(log::incidents::Event_state_handler_exception{Service_info{"-", "-"}, index});
                    },
                    next);
                if (!alive->load()) return;  // the handler destroyed this notifier
                lock.lock();
            }
        }
        if (m_reported_subscription_state.load() != next) {
            // The re-run takes the newest report when it runs: a report that
            // arrives between this post and the re-run must not be replaced
            // by the older one.
            auto keep = alive;
            m_strand->internal_post([this, keep] {
                if (keep->load()) on_subscription_state_change(m_reported_subscription_state.load());
            });
        }
        m_state_post_pending = false;
    }

    void dispatch_task(const std::shared_ptr<std::atomic<bool>>& alive) {
        if (!alive->load()) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!dispatch_due_locked()) {
            m_sample_post_pending = false;
            return;
        }
        m_notified_index = m_event->m_end_sample_index.load();
        auto handler = m_receive_handler;
        m_handler_armed = false;
        lock.unlock();

        trace<log::incidents::Event_receive_handler>();
        ::ac::com::log::Generic_logger& logger = m_rport->logger();
        const Service_info info = m_rport->service_info();
        const std::uint16_t index = traits::event_index;
        Deadline_guard guard(kHandlerLimit, [&logger, info, index](unsigned long elapsed) {
            logger.trace(log::incidents::Event_receive_handler_performance{info, index, elapsed});
        });
        apply_callout_with_on_exception(handler, [&logger, info, index] {
            logger.trace(log::incidents::Event_receive_handler_exception{info, index});
        });
        guard.end();
        if (!alive->load()) return;  // the handler destroyed this notifier

        lock.lock();
        if (dispatch_due_locked()) {
            auto keep = alive;
            m_strand->internal_post([this, keep] {
                if (keep->load()) on_event_sample();
            });
        }
        m_sample_post_pending = false;
    }

    const Rport* m_rport;
    mutable std::mutex m_mutex;
    std::atomic<Subscription_state> m_subscription_state{Subscription_state::not_subscribed};
    std::atomic<Subscription_state> m_reported_subscription_state{Subscription_state::not_subscribed};
    bool m_subscribed = false;
    bool m_handler_armed = true;
    bool m_sample_post_pending = false;
    bool m_state_post_pending = false;
    std::int64_t m_consumed_index = 0;
    std::int64_t m_notified_index = 0;
    std::vector<sample_ptr> m_cache;
    std::size_t m_cache_size = 0;
    Event_cache_update_policy m_cache_update_policy = Event_cache_update_policy::accumulate;
    std::function<void()> m_receive_handler;
    std::function<void(Subscription_state)> m_subscription_state_handler;
    Guarded_ptr<Event<E>> m_event;
    std::shared_ptr<Strand> m_strand;
    // Cleared when the notifier is destroyed; shared with its queued tasks.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
