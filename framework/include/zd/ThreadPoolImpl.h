#pragma once
// Fixed-size first-in-first-out worker pool.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zd/ThreadPoolBase.h"
#include "zd/log/LoggerBase.h"

namespace zd {

/// Tasks are taken in queue order; with several workers their runs overlap.
/// An exception that escapes a task is logged as an error and the worker
/// goes on with the next task.
///
/// Threading: `enqueue` from any thread, also from a task; `start`, `stop`
/// and `reset` from one controlling thread, never from a worker. Tasks run on
/// the workers with no lock of the pool held.
class ThreadPoolImpl : public ThreadPoolBase {
public:
    /// `count` workers (0 gives a pool that accepts tasks and never runs
    /// them). Failures of tasks go to `logger`, or to the platform's default
    /// log context when none is given. Constructed stopped.
    explicit ThreadPoolImpl(unsigned char count, std::shared_ptr<log::LoggerBase> logger = nullptr);
    ~ThreadPoolImpl() override;

    ThreadPoolImpl(const ThreadPoolImpl&) = delete;
    ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;

    // ThreadPoolBase
    bool start() override;
    bool stop() override;
    bool reset() override;
    bool enqueue(std::function<void()> task) override;

private:
    void workerLoop();

    bool stopped_ = true;
    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> tasks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const unsigned char count_;
    std::shared_ptr<log::LoggerBase> logger_;
};

}  // namespace zd
