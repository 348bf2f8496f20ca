// What a failed allocation leaves of a periodic subscription's change: the
// change stays noted and goes out at a later period, whether the allocation
// failed while a frame handed along was copied, while the load ran or its
// failure was logged, or while the group's kept frame was copied.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "FailingAllocation.h"
#include "SubscriptionHandling/PeriodicSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccdd01";
const int INTERVAL_MS = 100;

/// The scripted data, loaded where they live: each piece handed over waits
/// until the test runs it on its own thread, where it can make an
/// allocation fail.
class HandedOver : public FakeDataSource {
public:
    void runWhereDataLive(Work work) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pieces.push_back(std::move(work));
        m_handed.notify_all();
    }
    /// Waits for a piece and runs it, after making the next `failing`
    /// allocations of this thread fail; false when none came within 5 s.
    bool runNext(int failing = 0) {
        Work work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_handed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_pieces.empty(); })) return false;
            work = std::move(m_pieces.front());
            m_pieces.pop_front();
        }
        allocation_testing::failNextAllocations(failing);
        work(true);
        allocation_testing::failNextAllocations(0);
        return true;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_handed;
    mutable std::deque<Work> m_pieces;
};

class PeriodicAllocationFailureTest : public ::testing::Test {
protected:
    PeriodicAllocationFailureTest() { source.set(ELEMENT, R"({"v":1})"); }

    /// Registered with the updater, loading from `from`, in the group of
    /// `member` when one is given, and sent its first frame, which the client
    /// has received.
    SubscriptionObjectPtr started(Client& client, Nubo::Service::ISubscriptionDataSource& from,
                                  const SubscriptionObjectPtr& member = SubscriptionObjectPtr()) {
        SubscriptionObjectPtr s = SubscriptionObject::Create(
            client.proxy, subscribeFrame(ELEMENT, ",\"interval\":" + std::to_string(INTERVAL_MS)));
        if (!member.isNull()) s->joinGroup(member->sharedGroupFrame());
        s->setDataSource(&from);
        updater.add(s);
        s->sendInitialUpdate(s->loadNotificationData());
        EXPECT_FALSE(client.next().isNull());
        return s;
    }
    /// The next frame of `client` that carries `value`; null when none came
    /// within 5 s.
    static Poco::JSON::Object::Ptr frameWith(Client& client, int value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            Poco::JSON::Object::Ptr frame = client.next(std::chrono::seconds(1));
            if (!frame.isNull() && frame->getObject("data")->getValue<int>("v") == value) return frame;
        }
        return Poco::JSON::Object::Ptr();
    }

    // Without trace records: they would take allocations meant to fail.
    testing_support::ScopedCapture capture{7};
    HandedOver source;
    Connections connections;
    Client client = connections.connect();
    SubscriptionUpdater updater;
};

TEST_F(PeriodicAllocationFailureTest, AFrameHandedAlongThatCannotBeCopiedLeavesTheChangeNoted) {
    // Loaded in place, by the updater, at the period.
    FakeDataSource inPlace;
    inPlace.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr s = started(client, inPlace);
    inPlace.set(ELEMENT, R"({"v":2})");
    // The frame another member built for another event text: copying it
    // fails.
    SubscriptionObjectPtr other = SubscriptionObject::Create(client.proxy, subscribeFrame(ELEMENT + "?$fields=v"));
    other->setDataSource(&inPlace);
    const FramePtr built = other->loadNotificationData();
    allocation_testing::failNextAllocation();
    EXPECT_THROW(s->subscribedDataChanged(built), std::bad_alloc);
    allocation_testing::failNextAllocations(0);
    EXPECT_FALSE(frameWith(client, 2).isNull());
}

TEST_F(PeriodicAllocationFailureTest, ALoadOrItsFailureThatCannotAllocateLeavesTheChangeNoted) {
    // Failing: the load's frame, then also the text that logs the failure.
    for (int failing : {1, 2}) {
        Client own = connections.connect();
        SubscriptionObjectPtr s = started(own, source);
        source.set(ELEMENT, "{\"v\":" + std::to_string(failing + 1) + "}");
        EXPECT_TRUE(s->subscribedDataChanged(FramePtr()).isNull());
        ASSERT_TRUE(source.runNext(failing)) << failing;
        // The period's frame is the one before; the next period loads anew.
        ASSERT_TRUE(source.runNext()) << failing;
        EXPECT_FALSE(frameWith(own, failing + 1).isNull()) << failing;
        updater.remove(s);
    }
}

TEST_F(PeriodicAllocationFailureTest, AKeptFrameThatCannotBeCopiedLeavesTheChangeNoted) {
    // Two members of one group: the first to be due loads and keeps its
    // frame for the group; copying that for the other fails, and the other
    // takes it at its next period.
    Client second = connections.connect();
    SubscriptionObjectPtr one = started(client, source);
    SubscriptionObjectPtr two = started(second, source, one);
    source.set(ELEMENT, R"({"v":2})");
    {
        Nubo::Service::GroupFrame::Change change(one->groupFrame());
        EXPECT_TRUE(one->subscribedDataChanged(FramePtr()).isNull());
        EXPECT_TRUE(two->subscribedDataChanged(FramePtr()).isNull());
        change.end(FramePtr());
    }
    ASSERT_TRUE(source.runNext());
    ASSERT_TRUE(source.runNext(1));
    ASSERT_TRUE(source.runNext());
    EXPECT_FALSE(frameWith(client, 2).isNull());
    EXPECT_FALSE(frameWith(second, 2).isNull());
}

}  // namespace
