// The WebSocket manager's worker ends only on its shutdown notification:
// whatever fails while it waits or while subscribers run is logged and the
// next notification served.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Delegate.h>
#include <Poco/NotificationQueue.h>

#include "CaptureChannel.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "WebsocketNotifications.h"

namespace {

using Nubo::Net::WebsocketConnectionManager;
using Nubo::Net::WebsocketDataEventPayload;
using Nubo::Net::WebsocketEventNotification;
using Nubo::Net::WebSocketDataReceivedNotification;

/// A worker whose first wait fails when asked to.
class Worker : public WebsocketConnectionManager::WorkerThread {
public:
    // The flag passed here decides whether the worker's first wait fails; every later wait is the
    // base class's own.
    Worker(WebsocketConnectionManager& manager, Poco::NotificationQueue& queue,
           Poco::BasicEvent<const WebsocketDataEventPayload>& event, bool failFirstWait)
        : WorkerThread(manager, queue, event), m_fail(failFirstWait) {}

protected:
    // Exchanging the flag to false makes only the first call throw, so the notifications queued
    // before the run are still there for the next call to retrieve.
    Poco::Notification* dequeue() override {
        if (m_fail.exchange(false)) throw std::runtime_error("queue broken");
        return WorkerThread::dequeue();
    }

private:
    std::atomic<bool> m_fail;
};

/// Throws what the message names, else records it.
class Subscriber {
public:
    // "throw int" throws a value that is not a std::exception, so only the worker's catch-all can
    // take it; every other message is recorded under the mutex, since it arrives on the worker
    // thread while the test thread may read.
    void onData(const WebsocketDataEventPayload& payload) {
        if (payload.data == "throw int") throw 42;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(payload.data);
    }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_received;
};

// Each row runs a fresh worker over its own queue and event until the shutdown notification, then
// checks that nothing escaped the run, that the message after the failure was still delivered, and
// that the failure was logged exactly once.
TEST(WebsocketWorkerTest, GoesOnAfterAFailedWaitAndAfterANonStandardException) {
    struct Row {
        const char* name;
        bool failFirstWait;
        std::vector<std::string> messages;
        const char* logged;
    };
    const Row rows[] = {
        {"failed wait", true, {"after"},
         "Fatal: Caught Exception 'queue broken' while retrieving an event for WSCM WorkerThread"},
        {"non-standard exception", false, {"throw int", "after"},
         "Critical: Caught exception in WSCM WorkerThread: unknown exception"},
    };
    // One manager serves every row; the queue, event, subscriber and worker are new for each.
    WebsocketConnectionManager manager;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::ScopedCapture capture(3);
        Poco::NotificationQueue queue;
        Poco::BasicEvent<const WebsocketDataEventPayload> event;
        Subscriber subscriber;
        event += Poco::delegate(&subscriber, &Subscriber::onData);
        Worker worker(manager, queue, event, row.failFirstWait);
        // A connection whose socket is gone: the event is raised all the same.
        Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> connection(
            new WebsocketConnectionManager::WebsocketData());
        // Queued ahead of the shutdown notification, so the worker serves them first, in order.
        for (const std::string& message : row.messages) {
            // 129 is 0x81, the flags of a final text frame as clientTextFrame builds it.
            queue.enqueueNotification(new WebSocketDataReceivedNotification(connection, message, 129));
        }
        queue.enqueueNotification(new WebsocketEventNotification(WebsocketEventNotification::SHUTDOWN));

        // Set on the worker's thread and read only after the join, which orders the write before
        // the read.
        bool escaped = false;
        std::thread thread([&] {
            try {
                worker.run();
            } catch (...) {
                escaped = true;
            }
        });
        thread.join();  // the shutdown notification is queued, so the run ends
        EXPECT_FALSE(escaped);
        // In both rows "after" is the only message recorded: the failed wait loses no
        // notification, and "throw int" never reaches the push.
        EXPECT_EQ(subscriber.received(), std::vector<std::string>{"after"});
        EXPECT_EQ(capture->count(row.logged), 1u);
        // Unhooked before the subscriber goes out of scope at the end of the row.
        event -= Poco::delegate(&subscriber, &Subscriber::onData);
    }
}

}  // namespace
