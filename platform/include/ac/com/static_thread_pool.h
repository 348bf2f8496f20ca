#pragma once
// Thread pool of the communication runtime.
//
// It starts with a fixed number of workers. The runs of strands (posted with
// `post_serial`) may block for long, since the application's callouts run in
// them and may wait for an answer or a lock. So that a blocked strand never
// holds up another, the pool starts one more worker as soon as every worker
// runs a strand: an idle worker is then ready for the next work, and work
// waits at most for work that is not a strand's, which does not block. The
// workers never outnumber the starting number and the strands that run at
// one time plus one. The extra workers stay until the pool stops.
//
// Threading: `post` and `post_serial` from any thread; workers run items in
// posting order (one item per worker at a time). `stop` from the owner's
// thread only: it refuses new items, lets the workers run every item already
// queued, and joins them.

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

    /// The workers started so far (at least the number given at construction).
    std::size_t num_threads() const;

    /// Queues a work item. Returns false, dropping the item, when the pool is
    /// stopped. An exception escaping an item is logged and swallowed.
    bool post(std::function<void()> work);
    /// As `post`, for the run of a strand, which may block (see above).
    bool post_serial(std::function<void()> work);

    /// Releases one unit of outstanding work.
    void sub_outstanding_work() noexcept;
    std::uint32_t outstanding_work() const noexcept { return m_outstanding.load(); }

    void stop();
    bool stopped() const noexcept { return m_state.load(std::memory_order_acquire) == kStopped; }
    bool running_in_this_thread() const;

private:
    struct Item {
        std::function<void()> work;
        bool serial = false;
    };

    bool enqueue(std::function<void()> work, bool serial);
    /// Starts one more worker when no worker is idle and every worker runs a
    /// strand. Under the mutex.
    void add_worker_if_starved_locked() noexcept;
    void worker();

    std::atomic<std::uint8_t> m_state{kRunning};
    std::atomic<std::uint32_t> m_outstanding{0};
    mutable std::mutex m_mutex;
    std::deque<Item> m_queue;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads;  // grows under the mutex until stopped
    std::size_t m_idle = 0;              // workers not running an item
    std::size_t m_serial_running = 0;    // workers running a strand
};

}  // namespace com
}  // namespace ac
