#pragma once
// Hands closed connections to a thread of their own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Nubo/Net/WebSocketProxy.h"

namespace Nubo {
namespace Service {

/// The connection manager reports a closed connection while it holds its
/// connection table, and a subscription writes to that table while it holds
/// its own lock: dropping subscriptions right there could deadlock. This
/// queue drops them on its own thread, in the order the connections closed.
class ClosedConnectionQueue {
public:
    using Action = std::function<void(Nubo::Net::WebSocketProxy&)>;

    explicit ClosedConnectionQueue(Action action);
    /// Handles what is queued, then ends the thread.
    ~ClosedConnectionQueue();

    ClosedConnectionQueue(const ClosedConnectionQueue&) = delete;
    ClosedConnectionQueue& operator=(const ClosedConnectionQueue&) = delete;

    void push(const Nubo::Net::WebSocketProxy& connection);

private:
    void run();

    Action m_action;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Nubo::Net::WebSocketProxy> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace Service
}  // namespace Nubo
