// The hand-over of a result between the worker and a waiting sender: a
// message dropped at shutdown wakes its sender, and a sender that collects
// late, even after the worker gave up waiting, still finds its message.

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>

#include "ZDService/ZDServiceIPCMessages.h"
#include "ZDTestSupport.h"

namespace {

using namespace zd_testing;
using Nubo::ZDService::ResultCollectionWait;
using Nubo::ZDService::ZDDataWaitMessageBase;
using net_testing::eventually;
using net_testing::Latch;
using net_testing::Registered;

/// Holds the worker until it is released.
class BlockingMessage : public Nubo::Util::DataMessageBase {
public:
    void processData() override {
        entered.open();
        gate.wait();
    }
    Latch entered;
    Latch gate;
};

/// Answers 42 and waits for the collection as told.
class AnswerMessage : public ZDDataWaitMessageBase<long> {
public:
    AnswerMessage(const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject, ResultCollectionWait wait)
        : ZDDataWaitMessageBase<long>(waitObject, -1, wait) {}
    long processDataWithReturn() override { return 42; }
};

class ZDDataWaitMessageTest : public ZDCacheFixture {
protected:
    Poco::SharedPtr<Poco::SynchronizedObject> waitObject = new Poco::SynchronizedObject;
};

TEST_F(ZDDataWaitMessageTest, MessageDroppedAtShutdownWakesItsSenderWithTheFailureResult) {
    Poco::SharedPtr<RecordingTrigger> recorder = new RecordingTrigger(sync, &cache);
    Registered<Nubo::ZDService::SubscrTriggerZDService> registered(recorder);
    Poco::AutoPtr<BlockingMessage> blocker(new BlockingMessage);
    ASSERT_TRUE(sync.enqueueDataMessage(blocker, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(blocker->entered.wait());

    Poco::AutoPtr<Nubo::ZDService::CreateXObjectByIPCMessage> message(new Nubo::ZDService::CreateXObjectByIPCMessage(
        &cache, "Alpha", "items", json("{\"count\":1}"), waitObject));
    ASSERT_TRUE(sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    sync.stop();
    blocker->gate.open();

    ASSERT_TRUE(waitObject->tryWait(5000));
    bool result = true;
    message->getResult(result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(recorder->calls().empty());
}

// Through the cache's own hand-over: the sender wakes, and collects only
// after the worker gave up waiting and let go of the message.
TEST_F(ZDDataWaitMessageTest, LateCollectionAfterTheWorkerGaveUpStillFindsTheResult) {
    Nubo::ZDService::ZDServiceJSONDataCache::HandOverTesting late;
    late.collectionWait = ResultCollectionWait{std::chrono::milliseconds(2), 3};
    late.beforeCollection = [this] {
        EXPECT_TRUE(eventually([&] { return capture->count("processData(): finish method without a call to getResult()") == 1; }));
        // The worker has run the next message: it holds the first no more.
        onWorker([] {});
    };
    cache.setHandOverTesting(late);
    EXPECT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"count\":1}")));
    EXPECT_EQ(3u, capture->count("Warning: processData(): Timeout of getResult() detected"));
}

// A result taken during the worker's last step of waiting is reported as
// not taken; one taken in an earlier step is not.
TEST_F(ZDDataWaitMessageTest, CollectionDuringTheLastStepIsReported) {
    const std::string finished = "processData(): finish method without a call to getResult()";
    struct Case {
        int steps;
        std::size_t reported;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}}) {
        Poco::SharedPtr<Poco::SynchronizedObject> woken = new Poco::SynchronizedObject;
        // Taken at once: the worker lets the sender in only while it waits,
        // so the result is taken during the first step.
        Poco::AutoPtr<AnswerMessage> message(new AnswerMessage(woken, ResultCollectionWait{std::chrono::seconds(5), c.steps}));
        const std::size_t before = capture->count(finished);
        ASSERT_TRUE(sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT));
        ASSERT_TRUE(woken->tryWait(5000));
        long result = 0;
        message->getResult(result);
        EXPECT_EQ(42, result);
        onWorker([] {});
        EXPECT_EQ(c.reported, capture->count(finished) - before) << c.steps << " steps";
    }
    EXPECT_EQ(0u, capture->count("Timeout of getResult() detected"));
}

TEST_F(ZDDataWaitMessageTest, CollectionWhileTheWorkerWaitsEndsItsWait) {
    Poco::AutoPtr<AnswerMessage> message(new AnswerMessage(waitObject, ResultCollectionWait{std::chrono::milliseconds(20), 100}));
    ASSERT_TRUE(sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(waitObject->tryWait(5000));
    ASSERT_TRUE(eventually([&] { return capture->count("processData(): Timeout of getResult() detected") >= 1; }));
    long result = 0;
    message->getResult(result);
    EXPECT_EQ(42, result);
    // The worker goes on at once with the next message.
    withinBound([&] {
        onWorker([] {});
        return true;
    });
    EXPECT_EQ(0u, capture->count("finish method without a call to getResult()"));
}

}  // namespace
