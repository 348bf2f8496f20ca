/*
 * A thread pool that runs posted items from a single FIFO queue. It starts with a fixed number of
 * workers and adds one whenever every worker is busy with a serial item and none is idle, so long
 * serial items such as strand runs cannot starve plain items. m_outstanding counts items in flight
 * and enqueue calls in progress. stop() marks the pool stopped and wakes the workers, which finish
 * the queue before exiting, and then joins them.
 */
#include "ac/com/static_thread_pool.h"

#include <exception>

#include "ara/log/logging.h"

namespace ac {
namespace com {

static_thread_pool::static_thread_pool(std::size_t num_threads) {
    // A request for zero threads still gets one worker.
    if (num_threads == 0) num_threads = 1;
    // Workers started here block on the mutex until m_threads and m_idle are complete.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.reserve(num_threads);
    for (std::size_t i = 0; i < num_threads; ++i) {
        m_threads.emplace_back([this] { worker(); });
        ++m_idle;
    }
}

static_thread_pool::~static_thread_pool() { stop(); }

std::size_t static_thread_pool::num_threads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.size();
}

bool static_thread_pool::post(std::function<void()> work) { return enqueue(std::move(work), false); }

bool static_thread_pool::post_serial(std::function<void()> work) { return enqueue(std::move(work), true); }

bool static_thread_pool::enqueue(std::function<void()> work, bool serial) {
    // A cheap check without the lock, repeated under it.
    if (m_state.load(std::memory_order_acquire) == kStopped) return false;
    // One unit covers this call and is released at the end. A second unit, taken once the item is
    // queued, is released by the worker after the item runs. Every exit path stays balanced.
    m_outstanding.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again under the lock: stop() drains only what it sees queued.
        if (m_state.load(std::memory_order_acquire) == kStopped) {
            sub_outstanding_work();
            return false;
        }
        try {
            m_queue.push_back(Item{std::move(work), serial});
        } catch (...) {
            sub_outstanding_work();
            throw;
        }
        m_outstanding.fetch_add(1);
        add_worker_if_starved_locked();
    }
    m_cv.notify_one();
    sub_outstanding_work();
    return true;
}

void static_thread_pool::add_worker_if_starved_locked() noexcept {
    if (m_state.load(std::memory_order_acquire) == kStopped) return;  // stop() joins the list it sees
    // For example, with 2 workers both running serial items, m_idle is 0 and m_serial_running
    // equals 2, so a third worker is started.
    if (m_idle != 0 || m_serial_running != m_threads.size()) return;
    try {
        m_threads.emplace_back([this] { worker(); });
        ++m_idle;
    } catch (const std::exception& e) {
        // The item waits for the workers there are.
        ara::log::CreateLogger("ACOM", "communication runtime").LogError()
            << "Thread pool could not start another worker: " << e.what();
    }
}

void static_thread_pool::sub_outstanding_work() noexcept { m_outstanding.fetch_sub(1); }

// A linear search over every worker, including ones added after construction.
bool static_thread_pool::running_in_this_thread() const {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& t : m_threads)
        if (t.get_id() == self) return true;
    return false;
}

void static_thread_pool::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored under the lock so a worker between its predicate check and its wait cannot miss
        // the wakeup.
        m_state.store(kStopped, std::memory_order_release);
    }
    m_cv.notify_all();
    // No worker is added once the pool is stopped: the list stays as it is.
    for (auto& t : m_threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void static_thread_pool::worker() {
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_queue.empty() || m_state.load() == kStopped; });
            // Returns only when stopped and empty, so items queued before the stop still run.
            if (m_queue.empty()) return;  // stopped and drained
            item = std::move(m_queue.front());
            m_queue.pop_front();
            --m_idle;
            if (item.serial) {
                ++m_serial_running;
                // Taking a serial item may leave no idle worker, so the growth rule is checked
                // here as well.
                add_worker_if_starved_locked();
            }
        }
        try {
            item.work();
        } catch (const std::exception& e) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Exception in thread pool work item: " << e.what();
        } catch (...) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Unknown exception in thread pool work item";
        }
        // Captures are destroyed before relocking, without the mutex.
        item.work = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_idle;
            if (item.serial) --m_serial_running;
        }
        sub_outstanding_work();
    }
}

}  // namespace com
}  // namespace ac
