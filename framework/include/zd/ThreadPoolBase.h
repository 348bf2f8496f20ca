#pragma once
// Interface of the worker pool that runs timer expiries.

#include <functional>

namespace zd {

class ThreadPoolBase {
public:
    virtual ~ThreadPoolBase() = default;

    /// Starts the workers; false when already running.
    virtual bool start() = 0;
    /// Stops and joins the workers; queued tasks stay queued. False when
    /// already stopped. Must not be called from a worker.
    virtual bool stop() = 0;
    /// Drops every queued task; only while stopped (false otherwise).
    virtual bool reset() = 0;
    /// Queues `task`; false (task dropped) while stopped.
    virtual bool enqueue(std::function<void()> task) = 0;
};

}  // namespace zd
