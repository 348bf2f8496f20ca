#pragma once
// Method processors: how a skeleton runs its requests (one per processing
// mode). A processor runs what it is given; the dispatcher decides what.
//
// Threading: `post` from the runtime's request thread (through the
// dispatcher); `wait` from any thread except one of the processor's own tasks.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ac/com/Strand.h"
#include "ac/com/Thread_pool_view.h"
#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ac/com/static_thread_pool.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

class Method_processor {
public:
    virtual ~Method_processor() = default;
    virtual std::uint8_t processing_mode() const noexcept = 0;
    /// Runs `request` some time later; false when it was dropped instead.
    virtual bool post(std::function<void()> request) = 0;
    /// Returns once every request posted so far has run or was dropped.
    virtual void wait() = 0;
};

/// The processor of `mode` on `pool`.
std::unique_ptr<Method_processor> make_method_processor(Method_call_processing_mode mode, static_thread_pool& pool);

namespace detail {

/// Counts the requests posted and not yet finished.
class Counting_processor : public Method_processor {
public:
    void wait() override;

protected:
    /// Wraps `request` so that its end (or its destruction unrun) is counted.
    std::function<void()> counted(std::function<void()> request);

private:
    struct Counter {
        std::mutex mutex;
        std::condition_variable idle;
        std::size_t open = 0;
    };
    std::shared_ptr<Counter> m_counter = std::make_shared<Counter>();
};

/// Mode 1: each request a task of its own on the pool.
class Parallel_method_processor : public Counting_processor {
public:
    explicit Parallel_method_processor(static_thread_pool& pool) : m_view(pool) {}
    ~Parallel_method_processor() override { wait(); }
    std::uint8_t processing_mode() const noexcept override { return 1; }
    bool post(std::function<void()> request) override;

private:
    Thread_pool_view m_view;
};

/// Mode 2: one request at a time, in arrival order, on a strand of the pool.
class Sequential_method_processor : public Counting_processor {
public:
    explicit Sequential_method_processor(static_thread_pool& pool) : m_pool(pool), m_strand(Strand::make(pool)) {}
    ~Sequential_method_processor() override;
    std::uint8_t processing_mode() const noexcept override { return 2; }
    bool post(std::function<void()> request) override;

private:
    static_thread_pool& m_pool;
    std::shared_ptr<Strand> m_strand;
};

/// Any other mode: requests are dropped.
class Noop_method_processor : public Method_processor {
public:
    std::uint8_t processing_mode() const noexcept override { return 0; }
    bool post(std::function<void()> /*request*/) override { return false; }
    void wait() override {}
};

}  // namespace detail
}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
