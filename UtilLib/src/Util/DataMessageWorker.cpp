#include "Nubo/Util/DataMessageWorker.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include "Logging/Log.h"
#include "Logging/LogRecord.h"

namespace Nubo {
namespace Util {
namespace {

const char* const RUN_NAME = "virtual void Nubo::Util::DataMessageWorker::run()";

void logQueueSize(const char* where, const char* change, unsigned int size) {
    if (size % 10 == 9 && Logging::Log::IsLogLevelActive(6)) {
        NUBO_LOG(6, std::string("Info: ") + where + ": Message queue size " + change + " to: " +
                        std::to_string(size));
    }
}

/// Gives the system's thread the name of the Poco thread (as much of it as
/// the system keeps, 15 characters), so that tools listing the threads of
/// the process find the worker.
void nameSystemThread() {
    const Poco::Thread* thread = Poco::Thread::current();
    if (thread == nullptr || thread->getName().empty()) return;
    pthread_setname_np(pthread_self(), thread->getName().substr(0, 15).c_str());
}

}  // namespace

DataMessageWorker::DataMessageWorker(Poco::PriorityNotificationQueue& queue)
    : m_queue(queue), m_open(false), m_lastQueueSize(static_cast<unsigned int>(queue.size())) {}

void DataMessageWorker::openQueue() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_open = true;
}

void DataMessageWorker::closeQueue() {
    std::vector<std::pair<Poco::AutoPtr<DataMessageBase>, bool>> unfinished;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_open = false;
        for (DataMessageBase* message : m_handedOver) {
            unfinished.emplace_back(Poco::AutoPtr<DataMessageBase>(message, true), message == m_running);
        }
        m_handedOver.clear();
    }
    // Told outside the lock. One that was not running then never runs: the
    // worker decides under the lock, and only while the queue is open.
    for (auto& entry : unfinished) entry.first->releaseSender(entry.second);
}

bool DataMessageWorker::isOpen() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_open;
}

bool DataMessageWorker::isRunning() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_open || !m_queue.empty();
}

bool DataMessageWorker::enqueueDataMessage(Poco::AutoPtr<DataMessageBase> message, MESSAGE_PRIO priority) {
    unsigned int size = 0;
    {
        // The open test and the enqueue are one step: nothing enters the
        // queue once closeQueue has returned.
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (!m_open) return false;
        m_handedOver.insert(message.get());
        m_queue.enqueueNotification(message, priority);
        size = m_lastQueueSize = static_cast<unsigned int>(m_queue.size());
    }
    logQueueSize("enqueueDataMessage", "increased", size);
    return true;
}

void DataMessageWorker::handle(Poco::Notification* notification) {
    auto* message = dynamic_cast<DataMessageBase*>(notification);
    if (message == nullptr) return;  // other notifications are released unrun
    bool run = false;
    {
        // Decided under the lock that closing the queue takes, so that a
        // closing knows whether the message runs.
        Poco::Mutex::ScopedLock lock(m_mutex);
        run = m_open;
        if (run) m_running = message;
    }
    try {
        try {
            if (run) message->processData();
        } catch (...) {
            finish(*message);  // the sender is released also after a failure
            throw;
        }
        finish(*message);
    } catch (const Poco::Exception& e) {
        NUBO_LOG(3, std::string("Error: ") + RUN_NAME + ": " + e.displayText());
    } catch (const std::exception& e) {
        NUBO_LOG(3, std::string("Error: ") + RUN_NAME + ": " + e.what());
    } catch (...) {
        NUBO_LOG(3, std::string("Error: ") + RUN_NAME + ": unknown exception!");
    }
}

void DataMessageWorker::finish(DataMessageBase& message) {
    {
        // A closing from now on leaves the message alone: `destroyData`
        // releases its sender at once.
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_handedOver.erase(&message);
        m_running = nullptr;
    }
    // Counted before the sender is released: whoever learns that a change
    // was made also sees it counted.
    if (!message.onlyReads()) m_changes.fetch_add(1);
    message.destroyData();
}

void DataMessageWorker::run() {
    nameSystemThread();
    while (isRunning()) {
        Poco::AutoPtr<Poco::Notification> current(m_queue.waitDequeueNotification(100));
        while (current) {
            handle(current.get());
            if (!isRunning()) break;
            current = m_queue.dequeueNotification();
            if (current) logQueueSize(RUN_NAME, "decreased", static_cast<unsigned int>(m_queue.size()));
        }
    }
}

}  // namespace Util
}  // namespace Nubo
