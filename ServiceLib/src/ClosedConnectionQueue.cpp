/*
 * Runs the action on each pushed connection on one worker thread started at construction, in push
 * order, with the mutex released during each action; the destructor sets the stop flag, wakes the
 * thread and joins it.
 */
#include "ClosedConnectionQueue.h"

#include "DebugUtils.h"
#include "ServiceLog.h"

namespace Nubo {
namespace Service {

ClosedConnectionQueue::ClosedConnectionQueue(Action action)
    : m_action(std::move(action)), m_thread(&ClosedConnectionQueue::run, this) {}

ClosedConnectionQueue::~ClosedConnectionQueue() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void ClosedConnectionQueue::push(const Nubo::Net::WebSocketProxy& connection) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(connection);
    }
    m_wakeUp.notify_all();
}

void ClosedConnectionQueue::run() {
    DebugUtils::setThreadName("WSClosed", "ClosedConnectionQueue::run");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_wakeUp.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Returns only when stopping and the queue is empty, so connections pushed before the
        // destructor are still handled.
        if (m_queue.empty()) return;
        Nubo::Net::WebSocketProxy connection = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        try {
            // A std::exception from the action is logged and the thread moves on to the next
            // connection.
            m_action(connection);
        } catch (const std::exception& e) {
            SERVICE_LOG(3, std::string("Removing the subscriptions of a closed connection failed: ") + e.what());
        }
        lock.lock();
    }
}

}  // namespace Service
}  // namespace Nubo
