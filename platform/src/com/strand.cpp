/*
 * Runs work posted to a strand one item at a time on a thread pool, in posting order. A strand has
 * to be created through make, because internal_post calls shared_from_this. The first item posted
 * to an empty strand schedules one run() on the pool's serial path, and that run() drains the
 * queue, including items added while it works. m_count holds posted but unfinished items. m_state
 * goes from open through draining to stopped, and internal_wait blocks until it is stopped with a
 * count of zero.
 */
#include "ac/com/Strand.h"

#include <exception>

#include "ara/log/logging.h"

namespace ac {
namespace com {

// shared_ptr is built here so that shared_from_this works inside internal_post.
std::shared_ptr<Strand> Strand::make(static_thread_pool& pool) { return std::shared_ptr<Strand>(new Strand(pool)); }

Strand::~Strand() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_state = kStopped;
    // No pool item can be running this strand any more: it would own a reference.
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_queue);
    // Locals are destroyed in reverse order, so without this explicit unlock the dropped items
    // would be destroyed while the mutex is still held.
    lock.unlock();
}

bool Strand::running_in_this_thread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running_thread == std::this_thread::get_id();
}

std::uint8_t Strand::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

std::uint32_t Strand::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void Strand::drop_queue_locked(std::unique_lock<std::mutex>& lock) {
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_queue);
    m_count = 0;
    // Only a draining strand stops here; an open strand stays open and keeps accepting posts.
    if (m_state == kDraining) m_state = kStopped;
    lock.unlock();
    // Notified after unlocking so that internal_wait waiters can see the reset count.
    m_cv.notify_all();
    dropped.clear();  // destroyed without the lock: items may own strands
    lock.lock();
}

void Strand::internal_post(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Posts to a stopped strand are discarded silently.
    if (m_state == kStopped) return;
    m_queue.push_back(std::move(work));
    ++m_count;
    // Only the change from 0 to 1 schedules a run. Items posted while run() is busy raise the
    // count to 2, 3 and so on, and the same loop takes them.
    if (m_count == 1) {
        std::shared_ptr<Strand> self = shared_from_this();
        bool accepted = m_pool.post_serial([self] { self->run(); });
        // A refused run would leave the count above zero forever, so the whole queue is discarded
        // and waiters are woken.
        if (!accepted) drop_queue_locked(lock);
    }
}

void Strand::internal_wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // While draining, posts are still accepted and lengthen the wait.
    if (m_state == kOpen) m_state = (m_count == 0) ? kStopped : kDraining;
    // Waiting from inside the running item would never end, so the strand is only marked and the
    // call returns.
    if (m_running_thread == std::this_thread::get_id()) return;
    m_cv.wait(lock, [this] { return m_state == kStopped && m_count == 0; });
}

void Strand::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_queue.empty()) {
        std::function<void()> item = std::move(m_queue.front());
        m_queue.pop_front();
        m_running_thread = std::this_thread::get_id();
        lock.unlock();
        try {
            item();
        } catch (const std::exception& e) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Exception in strand work item: " << e.what();
        } catch (...) {
            ara::log::CreateLogger("ACOM", "communication runtime").LogError()
                << "Unknown exception in strand work item";
        }
        // The item is destroyed before relocking so its captures are released without the mutex.
        item = nullptr;
        lock.lock();
        m_running_thread = std::thread::id();
        if (m_count > 0) --m_count;
        if (m_count == 0) {
            if (m_state == kDraining) m_state = kStopped;
            m_cv.notify_all();
        }
    }
}

}  // namespace com
}  // namespace ac
