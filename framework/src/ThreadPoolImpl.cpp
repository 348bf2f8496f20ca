/*
 * Runs queued tasks on a fixed number of worker threads. start creates the workers only from the
 * stopped state; enqueue accepts tasks only while running, and each worker takes them in order
 * from the shared deque under one mutex. stop wakes and joins all workers, leaving unrun tasks
 * queued; reset then discards them, and only while stopped.
 */
#include "zd/ThreadPoolImpl.h"

#include <utility>

#include "detail/RunGuarded.h"

namespace zd {

ThreadPoolImpl::ThreadPoolImpl(unsigned char count, std::shared_ptr<log::LoggerBase> logger)
    : count_(count), logger_(std::move(logger)) {}

ThreadPoolImpl::~ThreadPoolImpl() { stop(); }

bool ThreadPoolImpl::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_) return false;
        stopped_ = false;
    }
    // With a count of 0 the pool counts as running but no task ever runs.
    for (unsigned int i = 0; i < count_; ++i) workers_.emplace_back([this] { workerLoop(); });
    return true;
}

bool ThreadPoolImpl::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        stopped_ = true;
    }
    wake_.notify_all();
    // Joins outside the lock, since the workers need the mutex to see stopped_ and leave.
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    return true;
}

bool ThreadPoolImpl::reset() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_) return false;
        dropped.swap(tasks_);
    }
    // Destroyed without the lock: a task's captures may enqueue on destruction.
    return true;
}

bool ThreadPoolImpl::enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void ThreadPoolImpl::workerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
            if (stopped_) return;  // a stop wins over queued work
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // An exception from a task is caught and logged, so the worker keeps running.
        detail::runGuarded(task, "Caught exception in thread pool task", logger_);
    }
}

}  // namespace zd
