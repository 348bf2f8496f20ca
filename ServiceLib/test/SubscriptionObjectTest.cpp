// On-change and periodic subscriptions against a scripted data source and a
// real loopback connection.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/PeriodicSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::OnChangeSubscriptionObject;
using Nubo::Service::PeriodicSubscriptionObject;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddee";
const std::string OTHER_ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddef";
const std::string RESOURCE = "/S/R";

/// A subscription of the kind `Kind` that notes when the updater tries it.
template <class Kind>
class NotedAttempts : public Kind {
public:
    using Kind::Kind;

    bool tryToSendUpdate() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_attempts.push_back(Poco::Clock());
        }
        const bool done = Kind::tryToSendUpdate();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_finished;
        return done;
    }
    std::vector<Poco::Clock> attempts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }
    /// Attempts that have returned.
    std::size_t finished() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Poco::Clock> m_attempts;
    std::size_t m_finished = 0;
};

using NotedOnChange = NotedAttempts<OnChangeSubscriptionObject>;
using NotedPeriodic = NotedAttempts<PeriodicSubscriptionObject>;

class SubscriptionObjectTest : public ::testing::Test {
protected:
    SubscriptionObjectPtr make(const WebSocketRequestObject& request) {
        SubscriptionObjectPtr s = SubscriptionObject::Create(client.proxy, request);
        s->setDataSource(&source);
        return s;
    }
    /// Registered with the updater and initialised with its first frame.
    SubscriptionObjectPtr started(const WebSocketRequestObject& request) { return start(make(request)); }
    Poco::SharedPtr<NotedOnChange> startedNoted(const WebSocketRequestObject& request) {
        return start(Poco::SharedPtr<NotedOnChange>(new NotedOnChange(client.proxy, request)));
    }
    template <class Kind>
    Poco::SharedPtr<Kind> start(Poco::SharedPtr<Kind> s) {
        s->setDataSource(&source);
        updater.add(s);
        s->sendInitialUpdate(s->loadNotificationData());
        return s;
    }

    testing_support::ScopedCapture capture;
    FakeDataSource source;
    Connections connections;
    Client client = connections.connect();
    SubscriptionUpdater updater;
};

TEST_F(SubscriptionObjectTest, KindFollowsTheInterval) {
    source.set(ELEMENT, R"({"v":1})");
    EXPECT_NE(dynamic_cast<PeriodicSubscriptionObject*>(make(subscribeFrame(ELEMENT, ",\"interval\":1000")).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<OnChangeSubscriptionObject*>(make(subscribeFrame(ELEMENT, ",\"interval\":0")).get()), nullptr);
    SubscriptionObjectPtr plain = make(subscribeFrame(ELEMENT));
    EXPECT_NE(dynamic_cast<OnChangeSubscriptionObject*>(plain.get()), nullptr);
    EXPECT_EQ(plain->getUpdateLimit(), 30);
    EXPECT_GE(capture->count("New subscription without updateLimit - using default value of 30ms."), 1u);
}

TEST_F(SubscriptionObjectTest, InitialFrameThenChangesWithinTheUpdateLimit) {
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = make(subscribeFrame(ELEMENT, ",\"updatelimit\":300"));
    updater.add(s);
    const Poco::Clock sent;
    s->sendInitialUpdate(s->loadNotificationData());
    // Two changes within the limit: held back, then sent once by the
    // updater with the data as they are when it is due.
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    source.set(ELEMENT, R"({"v":3})");
    s->subscribedDataChanged(FramePtr());

    Poco::JSON::Object::Ptr first = client.next();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->getValue<std::string>("type"), "data");
    EXPECT_EQ(first->getObject("data")->getValue<int>("v"), 1);
    Poco::JSON::Object::Ptr deferred = client.next();
    ASSERT_FALSE(deferred.isNull());
    EXPECT_EQ(deferred->getObject("data")->getValue<int>("v"), 3);
    EXPECT_GE(sent.elapsed(), 250000);
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
}

TEST_F(SubscriptionObjectTest, HeldBackChangeIsLoadedOnceWhenItsLimitHasPassed) {
    // Two changes held back: one by a limit that outlasts the test, one by a
    // limit that passes during it. The long one is scheduled again and again,
    // and each attempt finds its limit holding; only the attempt after the
    // short limit loads (one fetch), and sends the data as they are by then.
    source.set(ELEMENT, R"({"v":1})");
    source.set(OTHER_ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr held = started(subscribeFrame(OTHER_ELEMENT, ",\"updatelimit\":600000"));
    source.set(OTHER_ELEMENT, R"({"v":2})");
    EXPECT_TRUE(held->subscribedDataChanged(FramePtr()).isNull());
    const Poco::Clock beforeFirstFrame;
    SubscriptionObjectPtr due = started(subscribeFrame(ELEMENT, ",\"updatelimit\":300"));
    source.set(ELEMENT, R"({"v":2})");
    EXPECT_TRUE(due->subscribedDataChanged(FramePtr()).isNull());
    source.set(ELEMENT, R"({"v":3})");
    ASSERT_FALSE(client.next().isNull());
    ASSERT_FALSE(client.next().isNull());

    for (int i = 0; i < 20; ++i) {
        const std::size_t passes = updater.passCount();
        held->schedule();
        ASSERT_TRUE(eventually([&] { return updater.passCount() > passes; }));
    }
    EXPECT_EQ(source.fetches(OTHER_ELEMENT), 1);
    // Fetches counted before a moment when the short limit had not passed
    // (the deferred send restarts it, so the subscription cannot tell).
    const int dueFetches = source.fetches(ELEMENT);
    if (beforeFirstFrame.elapsed() < 300000) {
        EXPECT_EQ(dueFetches, 1);
    }

    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GE(beforeFirstFrame.elapsed(), 300000);
    EXPECT_EQ(frame->getValue<std::string>("event"), ELEMENT);
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 3);
    EXPECT_EQ(source.fetches(ELEMENT), 2);
    EXPECT_EQ(source.fetches(OTHER_ELEMENT), 1);
    EXPECT_EQ(capture->count("will load the subscription before trying to send it."), 1u);
}

TEST_F(SubscriptionObjectTest, FurtherChangesOfAHeldBackChangeAreOnlyNoted) {
    // Once a held-back change waits at the updater for the end of its limit,
    // a further change must not move it up to be refused once more: with
    // many such subscriptions every change would cost each an attempt.
    source.set(ELEMENT, R"({"v":1})");
    source.set(OTHER_ELEMENT, R"({"v":1})");
    Poco::SharedPtr<NotedOnChange> held = startedNoted(subscribeFrame(ELEMENT, ",\"updatelimit\":600000"));
    Poco::SharedPtr<NotedOnChange> fence = startedNoted(subscribeFrame(OTHER_ELEMENT));
    source.set(ELEMENT, R"({"v":2})");
    held->subscribedDataChanged(FramePtr());
    // Attempted at once, refused by its limit, queued for its end.
    ASSERT_TRUE(eventually([&] { return held->attempts().size() == 1 && held->isQueuedAtUpdater(); }));
    for (int v = 3; v < 20; ++v) {
        source.set(ELEMENT, "{\"v\":" + std::to_string(v) + "}");
        held->subscribedDataChanged(FramePtr());
    }
    // Attempted after whatever those changes queued.
    fence->schedule();
    ASSERT_TRUE(eventually([&] { return fence->attempts().size() == 1; }));
    EXPECT_EQ(held->attempts().size(), 1u);
    EXPECT_TRUE(held->isQueuedAtUpdater());
    EXPECT_EQ(source.fetches(ELEMENT), 1);
    // Anyone else who schedules it still moves it up.
    held->schedule();
    ASSERT_TRUE(eventually([&] { return held->attempts().size() == 2; }));
}

TEST_F(SubscriptionObjectTest, HeldBackChangeOfASubscriptionRemovedAndAddedAgainIsSent) {
    // Removing a subscription takes it out of the updater's queue, change
    // pending or not: added again, its next change must queue it anew.
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = started(subscribeFrame(ELEMENT, ",\"updatelimit\":300"));
    ASSERT_FALSE(client.next().isNull());
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    updater.remove(s);
    updater.add(s);
    source.set(ELEMENT, R"({"v":3})");
    s->subscribedDataChanged(FramePtr());
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 3);
}

TEST_F(SubscriptionObjectTest, IdleTimeNeverEndsBeforeTheLimitOrThePeriod) {
    // The updater queues a subscription again for the moment the idle time
    // ends, counted from after it asked: an attempt before the limit or the
    // period has passed would only be refused and queued once more.
    source.set(ELEMENT, R"({"v":1})");
    for (const char* extra : {",\"updatelimit\":40", ",\"interval\":40"}) {
        SCOPED_TRACE(extra);
        SubscriptionObjectPtr s = make(subscribeFrame(ELEMENT, extra));
        s->sendInitialUpdate(s->loadNotificationData());
        const Poco::Int64 end = s->getLastUpdate().raw() + 40000;
        int asked = 0;
        int early = 0;
        while (true) {
            const unsigned int idle = s->getIdleTime();
            const Poco::Int64 now = Poco::Clock().raw();
            if (now >= end) break;
            ++asked;
            if (now + static_cast<Poco::Int64>(idle) * 1000 < end) ++early;
        }
        EXPECT_GT(asked, 0);
        EXPECT_EQ(early, 0) << "of " << asked;
    }
}

TEST_F(SubscriptionObjectTest, APeriodicSubscriptionIsAttemptedOnceAPeriod) {
    // Likewise the attempt of a period comes when the period is over: one
    // that came a little early would be refused and queued once more.
    source.set(ELEMENT, R"({"v":1})");
    Poco::SharedPtr<NotedPeriodic> s =
        start(Poco::SharedPtr<NotedPeriodic>(new NotedPeriodic(client.proxy, subscribeFrame(ELEMENT, ",\"interval\":30"))));
    const std::size_t frames = 11;
    for (std::size_t i = 0; i < frames; ++i) ASSERT_FALSE(client.next().isNull()) << "frame " << i;
    // One attempt before the first frame may find no frame to send, and one
    // may be under way for the frame not read yet.
    EXPECT_LE(s->attempts().size(), frames + 1);
}

TEST_F(SubscriptionObjectTest, UnchangedDataIsNotSentAgain) {
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = started(subscribeFrame(ELEMENT, ",\"updatelimit\":0"));
    ASSERT_FALSE(client.next().isNull());
    s->subscribedDataChanged(FramePtr());
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    ASSERT_FALSE(client.next().isNull());
}

TEST_F(SubscriptionObjectTest, ChangeBeforeTheFirstFrameWaitsForIt) {
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = make(subscribeFrame(ELEMENT, ",\"updatelimit\":0"));
    updater.add(s);
    s->subscribedDataChanged(FramePtr());
    EXPECT_GE(capture->count("can't send update yet - subscription is not fully initialised"), 1u);
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(50)));
    s->sendInitialUpdate(s->loadNotificationData());
    ASSERT_FALSE(client.next().isNull());
    // The retried change finds the data as sent: nothing more.
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
}

TEST_F(SubscriptionObjectTest, EmptyInitialFrameStillInitialises) {
    SubscriptionObjectPtr s = make(subscribeFrame(ELEMENT));
    s->setDataSource(nullptr);
    s->sendInitialUpdate(s->loadNotificationData());
    EXPECT_TRUE(s->isInitialized());
    EXPECT_EQ(capture->count("Failed to send invalid notification data!"), 1u);
    EXPECT_EQ(capture->count("no data source defined"), 1u);
}

TEST_F(SubscriptionObjectTest, PagingKeptOnlyWhenAskedOrNeeded) {
    source.set(RESOURCE, R"([{"id":"1"}])");
    struct Case {
        std::string query;
        int totalPages;
        bool kept;
    } cases[] = {{"", 1, false}, {"", 2, true}, {"?$offset=0&$limit=5", 1, true}};
    for (const Case& c : cases) {
        SubscriptionObjectPtr s = make(subscribeFrame(RESOURCE + c.query));
        FramePtr f(new WebSocketResponseObject());
        Poco::JSON::Object::Ptr paging(new Poco::JSON::Object());
        paging->set("totalPages", c.totalPages);
        f->setPaging(paging);
        s->checkPagingObject(f);
        EXPECT_EQ(!f->getPaging().isNull(), c.kept) << c.query << " " << c.totalPages;
    }
}

TEST_F(SubscriptionObjectTest, ErrorFrameMarksTheSubscriptionInvalid) {
    source.setError(ELEMENT);
    SubscriptionObjectPtr s = make(subscribeFrame(ELEMENT));
    std::map<FramePtr, bool> results;
    s->checkForValidSubscription(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.begin()->second);
    s->setDataSource(nullptr);
    EXPECT_THROW(s->checkForValidSubscription(results), Poco::NullPointerException);
}

/// An on-change subscription whose writes fail while `failing` is set.
class FailingWrites : public OnChangeSubscriptionObject {
public:
    using OnChangeSubscriptionObject::OnChangeSubscriptionObject;
    std::atomic<bool> failing{false};

protected:
    void writeFrame(const std::string& text) const override {
        if (failing) throw Poco::InvalidArgumentException("socket gone");
        OnChangeSubscriptionObject::writeFrame(text);
    }
};

TEST_F(SubscriptionObjectTest, UnsentFrameIsNoBaseline) {
    source.set(ELEMENT, R"({"v":1})");
    Poco::SharedPtr<FailingWrites> s(new FailingWrites(client.proxy, subscribeFrame(ELEMENT, ",\"updatelimit\":0")));
    s->setDataSource(&source);
    updater.add(s);
    s->sendInitialUpdate(s->loadNotificationData());
    ASSERT_FALSE(client.next().isNull());

    source.set(ELEMENT, R"({"v":2})");
    s->failing = true;
    s->subscribedDataChanged(FramePtr());
    EXPECT_EQ(capture->count("Failed to send websocketSubscriptionUpdate. Unknown exception"), 1u);
    EXPECT_EQ(s->getLastNotificationData()->getDataAsJsonObject()->getValue<int>("v"), 1);

    // The same data again: the client never got them, so they go out now.
    s->failing = false;
    s->subscribedDataChanged(FramePtr());
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 2);
}

TEST_F(SubscriptionObjectTest, PeriodicResendsWithNewTimestampAndTakesChanges) {
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = started(subscribeFrame(ELEMENT, ",\"interval\":60"));
    Poco::JSON::Object::Ptr first = client.next();
    Poco::JSON::Object::Ptr second = client.next();
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->getObject("data")->getValue<int>("v"), 1);
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    ASSERT_TRUE(eventually([&] {
        Poco::JSON::Object::Ptr f = client.next();
        return !f.isNull() && f->getObject("data")->getValue<int>("v") == 2;
    }));
}

TEST_F(SubscriptionObjectTest, PeriodicWithoutFrameWaitsItsInterval) {
    // No initial frame ever (an automatically subscribing resource gets
    // none): the updater must sleep a whole interval between attempts, not
    // spin. Load may delay an attempt, never bring one forward.
    Poco::SharedPtr<NotedPeriodic> s(new NotedPeriodic(client.proxy, subscribeFrame(RESOURCE, ",\"interval\":100")));
    s->setDataSource(&source);
    updater.add(s);
    EXPECT_EQ(s->getIdleTime(), 100u);
    ASSERT_TRUE(eventually([&] { return s->attempts().size() >= 5; }));
    const std::vector<Poco::Clock> attempts = s->attempts();
    // Each attempt waits out the interval (with a millisecond's leeway for
    // the clocks of sleep and measurement).
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i] - attempts[i - 1], 99000) << "attempt " << i;
    }
}

TEST_F(SubscriptionObjectTest, PeriodicWithoutFrameSendsAChangeWithinTheLongestSleep) {
    // A change gives the frame without scheduling the subscription: however
    // long its interval, it must not wait for a whole one before it sends.
    source.set(ELEMENT, R"({"v":1})");
    Poco::SharedPtr<NotedPeriodic> s(new NotedPeriodic(client.proxy, subscribeFrame(ELEMENT, ",\"interval\":60000")));
    s->setDataSource(&source);
    updater.add(s);
    // After the first attempt, which found nothing to send: a change during
    // it would go out with it.
    ASSERT_TRUE(eventually([&] { return s->finished() >= 1; }));
    s->subscribedDataChanged(FramePtr());
    Poco::JSON::Object::Ptr frame = client.next(std::chrono::seconds(15));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 1);
    EXPECT_EQ(s->attempts().size(), 2u);
}

}  // namespace
