#pragma once
// The library's single worker thread, fed through a priority queue.

#include <cstdint>

#include <Poco/AutoPtr.h>
#include <Poco/PriorityNotificationQueue.h>
#include <Poco/Thread.h>

#include "Nubo/Util/DataMessageBase.h"
#include "Nubo/Util/DataMessageWorker.h"
#include "Nubo/Util/IUncopyable.h"

namespace Nubo {
namespace Util {

/// Owns the queue, the worker and its thread "MessageSyncWorkerThread".
/// Created closed; `start` opens it, `stop` closes the queue, the destructor
/// stops and joins. The queue has no size limit. A `start` after a `stop`
/// waits for the stopped worker to end and starts it again (the worker's
/// thread id changes); `start` while running does nothing.
///
/// A sender that runs on the worker thread (`getWorkerTID` equals
/// `Poco::Thread::currentTid()`) must do its work directly: a message it
/// queued and waited for could never run.
class MessageSync : public IUncopyable {
public:
    MessageSync();
    ~MessageSync() override;

    /// Opens the queue and starts the worker thread. Called by one thread,
    /// the one that also calls `stop`.
    void start();
    /// Closes the queue and wakes the worker; returns at once, also while
    /// the worker still runs a message. Queued messages will not run; they
    /// get only `destroyData`, then the worker ends. Every message queued or
    /// running gets `releaseSender` first, on the calling thread, so that
    /// the threads that wait for the worker are released at once where they
    /// can be. `start` serves again.
    void stop();
    bool isRunning();
    Poco::Thread::TID getWorkerTID() const;
    /// True when queued; false when the queue is closed (before `start`,
    /// after `stop`). A sender waits for its message only after true.
    bool enqueueDataMessage(Poco::AutoPtr<DataMessageBase> message, MESSAGE_PRIO priority);
    /// How many messages that may change data the worker has taken (every
    /// message but those whose `onlyReads` is true). A message is counted
    /// before its sender is released. Any thread may ask.
    std::uint64_t changeCount() const { return m_worker.changeCount(); }

private:
    Poco::PriorityNotificationQueue m_queue;
    DataMessageWorker m_worker;
    Poco::Thread m_thread;
    bool m_started;
};

}  // namespace Util
}  // namespace Nubo
