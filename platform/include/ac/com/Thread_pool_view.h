#pragma once
// A view of a static_thread_pool that posts work to it and remembers which of
// the pool's threads ran that work.
//
// Threading: any thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ac/com/static_thread_pool.h"

namespace ac {
namespace com {

class Thread_pool_view {
public:
    explicit Thread_pool_view(static_thread_pool& pool);

    /// Queues `work` on the pool; false when the pool refused it (stopped).
    bool post(std::function<void()> work);
    /// True on a pool thread that has run work of this view.
    bool running_in_this_thread() const;
    std::size_t num_threads() const { return m_pool.num_threads(); }

private:
    void note_thread();

    static_thread_pool& m_pool;
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

}  // namespace com
}  // namespace ac
