#pragma once
// Fixed-size thread pool of the communication runtime.
//
// Threading: `post` from any thread; workers run items in posting order (one
// item per worker at a time). `stop` from the owner's thread only: it refuses
// new items, lets the workers run every item already queued, and joins them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ac {
namespace com {

class static_thread_pool {
public:
    static constexpr std::uint8_t kRunning = 0;
    static constexpr std::uint8_t kStopped = 2;

    explicit static_thread_pool(std::size_t num_threads);
    ~static_thread_pool();
    static_thread_pool(const static_thread_pool&) = delete;
    static_thread_pool& operator=(const static_thread_pool&) = delete;

    std::size_t num_threads() const noexcept { return m_threads.size(); }

    /// Queues a work item. Returns false, dropping the item, when the pool is
    /// stopped. An exception escaping an item is logged and swallowed.
    bool post(std::function<void()> work);

    /// Releases one unit of outstanding work.
    void sub_outstanding_work() noexcept;
    std::uint32_t outstanding_work() const noexcept { return m_outstanding.load(); }

    void stop();
    bool stopped() const noexcept { return m_state.load(std::memory_order_acquire) == kStopped; }
    bool running_in_this_thread() const noexcept;

private:
    void worker();

    std::atomic<std::uint8_t> m_state{kRunning};
    std::atomic<std::uint32_t> m_outstanding{0};
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads;
};

}  // namespace com
}  // namespace ac
