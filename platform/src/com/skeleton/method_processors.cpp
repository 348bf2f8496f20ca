/*
 * Lets a skeleton run incoming method calls on a thread pool in one of two ways, chosen from the
 * processing mode by make_method_processor. The parallel processor posts each call straight to the
 * pool through a Thread_pool_view. The sequential processor posts calls through a strand, so they
 * run one at a time in posting order. Both wrap every call with a shared open-call counter, so
 * wait() blocks until each posted call has finished or been discarded. Any other mode gets a
 * Noop_method_processor.
 */
#include "ac/com/cpp_binding/skeleton/Method_processor.h"

#include <utility>

namespace ac {
namespace com {

// The reservation uses the pool's size at construction; the pool may add workers later, and
// push_back in note_thread simply grows the vector.
Thread_pool_view::Thread_pool_view(static_thread_pool& pool) : m_pool(pool) { m_threads.reserve(pool.num_threads()); }

bool Thread_pool_view::post(std::function<void()> work) {
    // The wrapper captures this, so the view must outlive every item it has posted that is still
    // queued. The pool's result is returned as is: false means the work was refused and never
    // runs.
    return m_pool.post([this, work = std::move(work)] {
        note_thread();
        work();
    });
}

// Only threads that have already run at least one item from this view are known, so an idle pool
// thread that never ran one reports false.
bool Thread_pool_view::running_in_this_thread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& id : m_threads)
        if (id == std::this_thread::get_id()) return true;
    return false;
}

void Thread_pool_view::note_thread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto id = std::this_thread::get_id();
    // Duplicates are skipped, so the list holds at most one entry per distinct thread.
    for (const auto& known : m_threads)
        if (known == id) return;
    m_threads.push_back(id);  // the pool may add workers
}

namespace cpp_binding {
namespace skeleton {

std::unique_ptr<Method_processor> make_method_processor(Method_call_processing_mode mode, static_thread_pool& pool) {
    switch (mode) {
        case Method_call_processing_mode::event:
            return std::make_unique<detail::Parallel_method_processor>(pool);
        case Method_call_processing_mode::event_single_thread:
            return std::make_unique<detail::Sequential_method_processor>(pool);
        default:
            return std::make_unique<detail::Noop_method_processor>();
    }
}

namespace detail {

// Returns at once when no counted call is open; otherwise sleeps until the last open wrapper is
// destroyed.
void Counting_processor::wait() {
    std::unique_lock<std::mutex> lock(m_counter->mutex);
    m_counter->idle.wait(lock, [&] { return m_counter->open == 0; });
}

// The count rises before the wrapper exists. It falls in the deleter of a shared_ptr that every
// copy of the wrapper holds, so it falls exactly once, when the last copy goes.
std::function<void()> Counting_processor::counted(std::function<void()> request) {
    {
        std::lock_guard<std::mutex> lock(m_counter->mutex);
        ++m_counter->open;
    }
    // The count ends when the wrapper goes, whether it ran or was dropped.
    std::shared_ptr<void> open(nullptr, [counter = m_counter](void*) {
        std::lock_guard<std::mutex> lock(counter->mutex);
        --counter->open;
        counter->idle.notify_all();
    });
    // The request is cleared before the count is released, so whatever it captured is freed before
    // wait() can return. If request() throws, these two lines are skipped, and the count falls
    // later when the wrapper itself is destroyed.
    return [request = std::move(request), open]() mutable {
        request();
        request = nullptr;
        open.reset();
    };
}

bool Parallel_method_processor::post(std::function<void()> request) {
    // If the pool refuses, the wrapper is destroyed here, and that releases the count at once.
    return m_view.post(counted(std::move(request)));
}

// Blocks until the strand's queued calls finish, unless it is called from the strand's own running
// thread.
Sequential_method_processor::~Sequential_method_processor() { m_strand->internal_wait(); }

bool Sequential_method_processor::post(std::function<void()> request) {
    // A true result only means the strand accepted the call; the strand may still discard its
    // queue if the pool later refuses the run.
    if (m_pool.stopped()) return false;
    m_strand->internal_post(counted(std::move(request)));
    return true;
}

}  // namespace detail
}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
