// What a failed allocation on the updater's thread leaves behind: a change
// held back by its limit still reaches the client after it, whether the
// failure cost a subscription its place in the queue or broke off a pass.

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <set>
#include <string>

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

TEST_F(UpdaterAllocationFailureTest, APassThatFailsIsLoggedAndTheThreadGoesOn) {
    // Two changes held back by their limits wait at the updater when the
    // attempt of one of them fails on its way out and breaks off the pass:
    // the thread goes on, and both changes go out, with nothing else
    // scheduled meanwhile.
    source.set(ELEMENT, R"({"v":1})");
    source.set(OTHER_ELEMENT, R"({"v":1})");
    Poco::SharedPtr<FailingAttempt> held = started(ELEMENT, ",\"updatelimit\":300");
    Poco::SharedPtr<FailingAttempt> failing = started(OTHER_ELEMENT, ",\"updatelimit\":300");
    ASSERT_EQ(frameSummaries(client, 2).size(), 2u);
    // Its text does not fit into a short string: the allocation that fails
    // is the one that builds the text for the log, which the attempt's own
    // handling does not catch.
    failing->failWith = "a failure with a longer text";
    for (Poco::SharedPtr<FailingAttempt> s : {held, failing}) {
        source.set(s->getUri().getPath(), R"({"v":2})");
        s->subscribedDataChanged(FramePtr());
    }
    std::set<std::string> sent;
    for (int i = 0; i < 2; ++i) {
        Poco::JSON::Object::Ptr frame = client.next();
        ASSERT_FALSE(frame.isNull()) << "a change was not sent";
        EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 2);
        sent.insert(frame->getValue<std::string>("event"));
    }
    EXPECT_EQ(sent, (std::set<std::string>{ELEMENT, OTHER_ELEMENT}));
    EXPECT_EQ(capture->count("SubscriptionUpdater::processSchedule: Caught 'std::bad_alloc' in a pass"), 1u);
    EXPECT_EQ(capture->count("caught std::bad_alloc"), 0u) << "the thread ended";
}

}  // namespace
