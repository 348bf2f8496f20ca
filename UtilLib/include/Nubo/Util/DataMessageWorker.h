#pragma once
// The loop that runs the queued messages one after another.

#include <atomic>
#include <cstdint>
#include <unordered_set>

#include <Poco/AutoPtr.h>
#include <Poco/Mutex.h>
#include <Poco/PriorityNotificationQueue.h>
#include <Poco/Runnable.h>

#include "Nubo/Util/DataMessageBase.h"
#include "Nubo/Util/IUncopyable.h"

namespace Nubo {
namespace Util {

/// Serves one priority queue (not owned). While the queue is open, messages
/// are accepted and run; once it is closed, new messages are refused and
/// the queued ones only get `destroyData`; the loop ends when the queue is
/// closed and empty. Closing the queue also tells every message handed over
/// and not yet finished (`DataMessageBase::releaseSender`), so that their
/// senders need not wait for the worker to reach them.
class DataMessageWorker : public IUncopyable, public Poco::Runnable {
public:
    explicit DataMessageWorker(Poco::PriorityNotificationQueue& queue);

    void openQueue();
    /// Refuses new messages; every message still queued will not run, and
    /// each message not yet finished gets `releaseSender` on the calling
    /// thread before this returns (once, however often the queue is closed).
    void closeQueue();
    /// True while the queue is open or still holds messages.
    bool isRunning();
    /// True while messages are accepted.
    bool isOpen();
    /// Queues `message` with `priority` when the queue is open; false (and
    /// the message is never run) when it is closed. Any thread may call.
    bool enqueueDataMessage(Poco::AutoPtr<DataMessageBase> message, MESSAGE_PRIO priority);
    /// The number of messages taken so far whose `onlyReads` is false; a
    /// message is counted before its `destroyData`. Any thread may ask.
    std::uint64_t changeCount() const { return m_changes.load(); }

    void run() override;

private:
    void handle(Poco::Notification* notification);
    /// Counts the message when it may have changed data, then `destroyData`.
    void finish(DataMessageBase& message);

    Poco::PriorityNotificationQueue& m_queue;
    bool m_open;
    Poco::Mutex m_mutex;
    unsigned int m_lastQueueSize;
    /// The messages queued and not yet finished while the queue was open;
    /// each is held by the queue or by the worker. Under m_mutex.
    std::unordered_set<DataMessageBase*> m_handedOver;
    /// The message whose `processData` the worker has decided to run and
    /// not finished; null between messages. Under m_mutex.
    DataMessageBase* m_running = nullptr;
    std::atomic<std::uint64_t> m_changes{0};
};

}  // namespace Util
}  // namespace Nubo
