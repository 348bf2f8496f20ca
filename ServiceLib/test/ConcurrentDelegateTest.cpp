// Calls of one delegate overlap, and its removal still waits for the calls
// under way.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <Poco/BasicEvent.h>

#include "SubscriptionHandling/ConcurrentDelegate.h"

namespace {

using Nubo::Service::concurrentDelegate;
using std::chrono::seconds;

/// Each call waits until `open` is called or until two calls have been
/// inside at once, whichever comes first (at most 3 s). Two calls inside at
/// once is what the first call waits for, not two calls inside now: the
/// second call may come and go within one hold of the lock, before the
/// first call wakes up.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int most = 0;
    bool opened = false;
    bool finished = false;

    void onEvent(int&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        most = std::max(most, inside);
        changed.notify_all();
        changed.wait_for(lock, seconds(3), [this] { return opened || most >= 2; });
        --inside;
        finished = true;
    }
    bool waitUntilInside(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, seconds(3), [&] { return inside >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }
    /// Forgets the calls so far: the next one waits for `open`.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        most = 0;
        finished = false;
    }
};

TEST(ConcurrentDelegate, CallsOverlapAndRemovalWaitsForTheCallUnderWay) {
    Poco::BasicEvent<int> event;
    Gate gate;
    event += concurrentDelegate(&gate, &Gate::onEvent);

    auto first = std::async(std::launch::async, [&] { int v = 1; event.notify(nullptr, v); });
    ASSERT_TRUE(gate.waitUntilInside(1));
    auto second = std::async(std::launch::async, [&] { int v = 2; event.notify(nullptr, v); });
    first.get();
    second.get();
    EXPECT_EQ(gate.most, 2) << "the second call waited for the first";

    gate.reset();
    auto third = std::async(std::launch::async, [&] { int v = 3; event.notify(nullptr, v); });
    ASSERT_TRUE(gate.waitUntilInside(1));
    auto removal = std::async(std::launch::async, [&] { event -= concurrentDelegate(&gate, &Gate::onEvent); });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the removal did not wait for the call under way";
    gate.open();
    removal.get();
    third.get();
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        EXPECT_TRUE(gate.finished);
    }
    // Removed: no further call.
    gate.finished = false;
    int v = 4;
    event.notify(nullptr, v);
    EXPECT_FALSE(gate.finished);
}

struct RemovesItself {
    Poco::BasicEvent<int>& event;
    int calls = 0;
    void onEvent(int&) {
        ++calls;
        event -= concurrentDelegate(this, &RemovesItself::onEvent);
    }
};

TEST(ConcurrentDelegate, AReceiverMayRemoveItselfFromWithinItsCall) {
    Poco::BasicEvent<int> event;
    RemovesItself receiver{event};
    event += concurrentDelegate(&receiver, &RemovesItself::onEvent);
    int v = 0;
    auto call = std::async(std::launch::async, [&] { event.notify(nullptr, v); });
    ASSERT_EQ(call.wait_for(seconds(3)), std::future_status::ready) << "the removal waited for its own call";
    event.notify(nullptr, v);
    EXPECT_EQ(receiver.calls, 1);
}

}  // namespace
