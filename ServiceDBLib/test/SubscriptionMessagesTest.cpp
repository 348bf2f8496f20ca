// The subscription worker messages: a throwing read leaves the result false
// and still releases the sender; a verification overtakes queued requests.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <Poco/Exception.h>

#include "CaptureChannel.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Util/MessageSync.h"
#include "RSISubscriptionMessages.h"

namespace {

using Nubo::RSISubscriptionUpdateMessage;
using Nubo::RSISubscriptionVerifyMessage;
using Nubo::Util::DataMessageBase;
using Nubo::Util::MessageSync;

// queryCache always throws, which drives the update message's failure path; the using-declaration
// keeps the base's other queryCache overloads visible.
class ThrowingCache : public Nubo::Mapping::MappingServiceJSONDataCache {
public:
    explicit ThrowingCache(ServiceMap& services) : MappingServiceJSONDataCache(services, nullptr) {}
    using MappingServiceJSONDataCache::queryCache;
    Poco::Net::HTTPResponse::HTTPStatus queryCache(const Nubo::Command::RequestBase&,
                                                   Nubo::Command::WebSocketResponseObject&, unsigned short) override {
        throw Poco::IllegalStateException("read failed");
    }
};

/// Holds the worker until released, so that messages pile up behind it.
class Gate : public DataMessageBase {
public:
    // Runs on the worker: it signals entry, then holds the worker for up to five seconds until
    // open is called.
    void processData() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_open; });
    }
    // Answers false if the worker has not entered within five seconds.
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_entered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

/// A request stand-in: records, on the worker, whether the verification
/// had already run.
class Request : public DataMessageBase {
public:
    // Keeps references to the test's flag and list, so both must outlive the message's run on the
    // worker.
    Request(const bool& verified, std::vector<bool>& seen) : m_verified(verified), m_seen(seen) {}
    // Records the flag's value at the moment this request runs.
    void processData() override { m_seen.push_back(m_verified); }

private:
    const bool& m_verified;
    std::vector<bool>& m_seen;
};

class SubscriptionMessagesTest : public ::testing::Test {
protected:
    SubscriptionMessagesTest() { sync.start(); }

    testing_support::ScopedCapture capture;
    Nubo::Mapping::MappingServiceJSONDataCache::ServiceMap services;
    ThrowingCache cache{services};
    MessageSync sync;
};

TEST_F(SubscriptionMessagesTest, ThrowingFetchLeavesResultFalseAndReleasesSender) {
    const Nubo::Service::SubscriptionRequest request(
        Nubo::Command::WebSocketRequestObject("{\"type\":\"subscribe\",\"event\":\"/A/b\"}"),
        Poco::Net::SocketAddress("::1", 1), Poco::Net::SocketAddress("::1", 2));
    Nubo::Command::WebSocketResponseObject frame;
    RSISubscriptionUpdateMessage::Parameter parameter(cache, request, frame);
    // Seeded false, so the check below shows that the throw left it unset.
    parameter.result = false;
    Poco::SharedPtr<Poco::SynchronizedObject> wait = new Poco::SynchronizedObject;
    ASSERT_TRUE(sync.enqueueDataMessage(new RSISubscriptionUpdateMessage(&parameter, wait),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    // The sender is released even though the read threw; a timeout here means the wait object was
    // never signalled.
    ASSERT_TRUE(wait->tryWait(5000));
    EXPECT_FALSE(parameter.result);
}

TEST_F(SubscriptionMessagesTest, VerificationOvertakesQueuedRequests) {
    Poco::AutoPtr<Gate> gate(new Gate);
    ASSERT_TRUE(sync.enqueueDataMessage(gate, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    // With the worker held by the gate, everything enqueued next waits in the queue, and only
    // priority decides its order.
    ASSERT_TRUE(gate->waitEntered());
    bool verified = false;
    std::vector<bool> seen;  // written and read on the worker until it is done
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sync.enqueueDataMessage(new Request(verified, seen), Nubo::Util::MESSAGE_PRIO_DEFAULT));
    }
    const Nubo::Command::UrlPath root(Poco::URI("/"));
    Poco::SharedPtr<Poco::SynchronizedObject> wait = new Poco::SynchronizedObject;
    // Enqueued after three default-priority requests but at the subscription-check priority, so it
    // is expected to run before them and set verified.
    ASSERT_TRUE(sync.enqueueDataMessage(new RSISubscriptionVerifyMessage(cache, root, wait, &verified),
                                        Nubo::Util::MESSAGE_PRIO_SUBSCRIPTION_CHECK));
    Poco::SharedPtr<Poco::SynchronizedObject> last = new Poco::SynchronizedObject;
    // A fourth request, queued after the verification, must also see true.
    ASSERT_TRUE(sync.enqueueDataMessage(new Request(verified, seen), Nubo::Util::MESSAGE_PRIO_DEFAULT));
    // A waiting message behind all others tells when they have run.
    bool drained = false;
    ASSERT_TRUE(sync.enqueueDataMessage(new RSISubscriptionVerifyMessage(cache, root, last, &drained),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    // Releases the worker, and the queue drains in priority order from here.
    gate->open();
    ASSERT_TRUE(wait->tryWait(5000));
    ASSERT_TRUE(last->tryWait(5000));
    EXPECT_TRUE(drained);
    // All four requests saw verified as true, so the verification ran before every one of them.
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), seen);
}

}  // namespace
