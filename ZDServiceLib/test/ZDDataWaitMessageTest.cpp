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

TEST_F(ZDDataWaitMessageTest, LateCollectionAfterTheWorkerGaveUpStillFindsTheResult) {
    Poco::AutoPtr<AnswerMessage> message(new AnswerMessage(waitObject, ResultCollectionWait{std::chrono::milliseconds(2), 3}));
    ASSERT_TRUE(sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(waitObject->tryWait(5000));
    ASSERT_TRUE(eventually([&] { return capture->count("processData(): finish method without a call to getResult()") == 1; }));
    EXPECT_EQ(3u, capture->count("Warning: processData(): Timeout of getResult() detected"));
    // The worker has released the message; the sender's reference keeps it.
    onWorker([] {});
    long result = 0;
    message->getResult(result);
    EXPECT_EQ(42, result);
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
