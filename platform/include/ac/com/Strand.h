#pragma once
// Serial work queue on a thread pool: its items run one at a time, in posting
// order, on whichever pool thread took the strand.
//
// Strands are always owned through std::shared_ptr (create with `make`): the
// pool work item that runs a strand shares ownership of it, so the last owner
// may drop its reference from inside one of the strand's own items.
//
// Threading: `internal_post` from any thread; `internal_wait` from any thread,
// returning at once when called from one of the strand's own items.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ac/com/static_thread_pool.h"

namespace ac {
namespace com {

class Task_dispatcher {
public:
    virtual ~Task_dispatcher() = default;
    virtual bool running_in_this_thread() const = 0;
};

class Strand : public Task_dispatcher, public std::enable_shared_from_this<Strand> {
public:
    static constexpr std::uint8_t kOpen = 0;
    static constexpr std::uint8_t kDraining = 1;
    static constexpr std::uint8_t kStopped = 2;

    static std::shared_ptr<Strand> make(static_thread_pool& pool);
    ~Strand() override;

    bool running_in_this_thread() const override;

    /// Queues `work`; dropped silently when the strand is stopped. When the
    /// pool refuses the strand (pool stopped), the queued items are dropped
    /// and the strand counts as idle again, so no waiter hangs.
    void internal_post(std::function<void()> work);

    /// Stops the strand and waits until its queued and running items are
    /// done, unless called from the strand's own thread.
    void internal_wait();

    /// Runs the queued items until none is left (the pool work item).
    void run();

    std::uint8_t state() const;
    std::uint32_t count() const;

private:
    explicit Strand(static_thread_pool& pool) : m_pool(pool) {}
    void drop_queue_locked(std::unique_lock<std::mutex>& lock);

    static_thread_pool& m_pool;
    mutable std::mutex m_mutex;
    std::uint8_t m_state = kOpen;
    std::uint32_t m_count = 0;
    std::condition_variable m_cv;
    std::thread::id m_running_thread;
    std::deque<std::function<void()>> m_queue;
};

}  // namespace com
}  // namespace ac
