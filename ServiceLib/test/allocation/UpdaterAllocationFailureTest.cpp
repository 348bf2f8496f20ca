// What a failed allocation on the updater's thread leaves behind: a change
// held back by its limit still reaches the updater after it, whether the
// failure cost a subscription its place in the queue or ended the thread.

#include <gtest/gtest.h>

#include <atomic>
#include <exception>

#include "FailingAllocation.h"
#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::OnChangeSubscriptionObject;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddee";
const std::string OTHER_ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddef";

/// An exception that allocates nothing when it is thrown.
class Failure : public std::exception {
public:
    explicit Failure(const char* text) : m_text(text) {}
    const char* what() const noexcept override { return m_text; }

private:
    const char* m_text;
};

/// An on-change subscription whose next attempt, when `failWith` is set,
/// makes the next allocation on the updater's thread fail and throws
/// `Failure(failWith)`.
class FailingAttempt : public OnChangeSubscriptionObject {
public:
    using OnChangeSubscriptionObject::OnChangeSubscriptionObject;
    std::atomic<const char*> failWith{nullptr};

    bool tryToSendUpdate() override {
        if (const char* text = failWith.exchange(nullptr)) {
            allocation_testing::failNextAllocation();
            throw Failure(text);
        }
        return OnChangeSubscriptionObject::tryToSendUpdate();
    }
};

class UpdaterAllocationFailureTest : public ::testing::Test {
protected:
    /// Registered with the updater and initialised with its first frame.
    Poco::SharedPtr<FailingAttempt> started(const std::string& event, const std::string& extra) {
        Poco::SharedPtr<FailingAttempt> s(new FailingAttempt(client.proxy, subscribeFrame(event, extra)));
        s->setDataSource(&source);
        updater.add(s);
        s->sendInitialUpdate(s->loadNotificationData());
        return s;
    }

    // Without trace records: the first allocation after the failed attempt
    // is then the one that queues the subscription again.
    testing_support::ScopedCapture capture{7};
    FakeDataSource source;
    Connections connections;
    Client client = connections.connect();
    SubscriptionUpdater updater;
};

TEST_F(UpdaterAllocationFailureTest, AChangeAfterAFailedRequeueQueuesTheSubscriptionAgain) {
    // The attempt throws, and queuing the subscription again fails as well:
    // its change stays pending without being queued anywhere.
    source.set(ELEMENT, R"({"v":1})");
    Poco::SharedPtr<FailingAttempt> s = started(ELEMENT, ",\"updatelimit\":300");
    ASSERT_FALSE(client.next().isNull());
    s->failWith = "x";
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    ASSERT_TRUE(eventually([&] {
        return capture->count("while queuing a subscription again; it waits for its next schedule") == 1;
    }));
    EXPECT_FALSE(s->isQueuedAtUpdater());
    // Held back by the limit, this change must queue it again.
    source.set(ELEMENT, R"({"v":3})");
    s->subscribedDataChanged(FramePtr());
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 3);
}

TEST_F(UpdaterAllocationFailureTest, AChangeAfterTheThreadEndedStartsItAgain) {
    // A held-back change waits at the updater for the end of its limit when
    // the thread ends: nothing serves the queue until a schedule starts it
    // again.
    source.set(ELEMENT, R"({"v":1})");
    source.set(OTHER_ELEMENT, R"({"v":1})");
    Poco::SharedPtr<FailingAttempt> held = started(ELEMENT, ",\"updatelimit\":300");
    ASSERT_FALSE(client.next().isNull());
    source.set(ELEMENT, R"({"v":2})");
    held->subscribedDataChanged(FramePtr());
    ASSERT_TRUE(eventually([&] { return held->isQueuedAtUpdater(); }));
    // Its text does not fit into a short string: the allocation that fails
    // is the one that builds the text for the log, where nothing catches.
    Poco::SharedPtr<FailingAttempt> ending = started(OTHER_ELEMENT, "");
    ASSERT_FALSE(client.next().isNull());
    ending->failWith = "a failure with a longer text";
    ending->schedule();
    ASSERT_TRUE(eventually([&] { return capture->count("SubscriptionUpdater::processSchedule caught std::bad_alloc") == 1; }));
    ASSERT_TRUE(eventually([&] { return !held->isQueuedAtUpdater(); }));
    source.set(ELEMENT, R"({"v":3})");
    held->subscribedDataChanged(FramePtr());
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getValue<std::string>("event"), ELEMENT);
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 3);
}

}  // namespace
