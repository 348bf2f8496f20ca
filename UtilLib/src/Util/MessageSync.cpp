#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace Util {

MessageSync::MessageSync() : m_worker(m_queue), m_thread("MessageSyncWorkerThread"), m_started(false) {}

MessageSync::~MessageSync() {
    stop();
    if (m_started) m_thread.join();
}

void MessageSync::start() {
    if (m_started) {
        if (m_worker.isOpen()) return;  // running already
        // A stopped worker drains its queue (releasing the senders) and
        // ends; the new one starts on an empty queue.
        m_thread.join();
    }
    m_worker.openQueue();
    m_thread.start(m_worker);
    m_started = true;
}

void MessageSync::stop() {
    m_worker.closeQueue();
    m_thread.wakeUp();
    // Ends the worker's 100 ms wait at once when the queue is empty.
    m_queue.wakeUpAll();
}

bool MessageSync::isRunning() { return m_worker.isRunning(); }

Poco::Thread::TID MessageSync::getWorkerTID() const { return m_thread.tid(); }

bool MessageSync::enqueueDataMessage(Poco::AutoPtr<DataMessageBase> message, MESSAGE_PRIO priority) {
    return m_worker.enqueueDataMessage(message, priority);
}

}  // namespace Util
}  // namespace Nubo
