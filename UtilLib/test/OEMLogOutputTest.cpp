#include <atomic>
#include <thread>

#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <gtest/gtest.h>

#include "ApplicationServices.h"
#include "CaptureChannel.h"
#include "OEMLogOutputChannel.h"
#include "TestHost.h"

namespace {

using ac::com::runtime::testing::eventually;
using OEMInterface::OEMDispatcher;

/// A dispatcher registered in the root locator, with a host log callback;
/// erased and shut down explicitly at the end, as the owner does.
struct RegisteredDispatcher {
    RegisteredDispatcher() {
        dispatcher->registerCallback(CALLBACK_ID_LOG_MESSAGE, &host, testing_support::logCallback());
        ApplicationServices::getLocator()->insert(&typeid(OEMDispatcher), Poco::Any(dispatcher));
    }
    ~RegisteredDispatcher() {
        ApplicationServices::getLocator()->erase(&typeid(OEMDispatcher));
        dispatcher->shutdown();
    }
    testing_support::TestHost host;
    Poco::SharedPtr<OEMDispatcher> dispatcher{new OEMDispatcher()};
};

TEST(OEMLogOutputTest, RecordsReachTheHostWithTheirOEMLevel) {
    testing_support::ScopedCapture capture(8);
    RegisteredDispatcher oem;
    for (int priority = 1; priority <= 8; ++priority) {
        testing_support::writeAt(priority, "record " + std::to_string(priority));
    }
    ASSERT_TRUE(oem.host.flush(*oem.dispatcher));
    const auto logs = oem.host.logsSeen();
    ASSERT_EQ(logs.size(), 9u);
    const _tag_nubo_log_levels expected[] = {NUBO_LOG_FATAL,  NUBO_LOG_FATAL,  NUBO_LOG_ERROR, NUBO_LOG_WARNING,
                                             NUBO_LOG_NOTICE, NUBO_LOG_INFO,   NUBO_LOG_DEBUG, NUBO_LOG_TRACE};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(logs[i].first, expected[i]) << i;
        EXPECT_EQ(logs[i].second, capture->texts()[i]) << i;  // the whole record line
    }
}

TEST(OEMLogOutputTest, WithoutADispatcherOnlyTheOtherMembersGetTheRecord) {
    testing_support::ScopedCapture capture(6);
    testing_support::writeAt(6, "nobody to forward to");
    EXPECT_EQ(capture->count("nobody to forward to"), 1u);
    Poco::AutoPtr<OEMLogOutputChannel> channel(new OEMLogOutputChannel());
    channel->log(Poco::Message("", "out of range", static_cast<Poco::Message::Priority>(0)));
}

TEST(OEMLogOutputTest, RecordFromAPocoThreadReachesBothChannels) {
    testing_support::ScopedCapture capture(6);
    RegisteredDispatcher oem;
    struct Writer : Poco::Runnable {
        void run() override { testing_support::writeAt(6, "from the worker"); }
    } writer;
    Poco::Thread thread;
    thread.start(writer);
    thread.join();
    ASSERT_TRUE(oem.host.flush(*oem.dispatcher));
    ASSERT_EQ(capture->count(" Info: from the worker"), 1u);
    EXPECT_EQ(oem.host.logCount("tid:"), 1u);
    EXPECT_EQ(oem.host.logsSeen()[0].first, NUBO_LOG_INFO);
}

/// A dispatcher whose log path can be held while a record passes through.
class HoldingDispatcher : public OEMDispatcher {
public:
    std::vector<OEMInterface::CallbackEntry<const void*>> getCallbacks(CallbackID_t id) override {
        if (id == CALLBACK_ID_LOG_MESSAGE && holdNext.exchange(false)) {
            inside.open();
            release.wait(std::chrono::seconds(10));
        }
        return OEMDispatcher::getCallbacks(id);
    }
    std::atomic<bool> holdNext{false};
    ac::com::runtime::testing::Latch inside, release;
};

TEST(OEMLogOutputTest, RecordArrivingWhileAnotherIsPassedOnIsDropped) {
    testing_support::ScopedCapture capture(6);
    testing_support::TestHost host;
    Poco::SharedPtr<HoldingDispatcher> held(new HoldingDispatcher());
    Poco::SharedPtr<OEMDispatcher> dispatcher = held;
    dispatcher->registerCallback(CALLBACK_ID_LOG_MESSAGE, &host, testing_support::logCallback());
    ApplicationServices::getLocator()->insert(&typeid(OEMDispatcher), Poco::Any(dispatcher));

    held->holdNext = true;
    std::thread first([] { testing_support::writeAt(6, "first"); });
    ASSERT_TRUE(held->inside.wait());
    // The compound channel lets one record through at a time; a second OEM
    // channel (the guard is shared by all) meets the one still passing on.
    Poco::AutoPtr<OEMLogOutputChannel> direct(new OEMLogOutputChannel());
    direct->log(Poco::Message("", "Info: second", Poco::Message::PRIO_INFORMATION));
    held->release.open();
    first.join();
    testing_support::writeAt(6, "third");

    ASSERT_TRUE(host.flush(*dispatcher));
    EXPECT_EQ(host.logCount("Info: first"), 1u);
    EXPECT_EQ(host.logCount("Info: second"), 0u);
    EXPECT_EQ(host.logCount("Info: third"), 1u);

    ApplicationServices::getLocator()->erase(&typeid(OEMDispatcher));
    dispatcher->shutdown();
}

/// An OEM channel that can hold a record right after the re-entry guard let it in.
class PausingChannel : public OEMLogOutputChannel {
public:
    std::atomic<bool> holdNext{false};
    ac::com::runtime::testing::Latch admitted, goOn;

protected:
    void recordAdmitted() override {
        if (holdNext.exchange(false)) {
            admitted.open();
            goOn.wait(std::chrono::seconds(10));
        }
    }
};

// Letting a record in and raising the guard are one step: a record that
// arrives the moment after another one got in is already dropped.
TEST(OEMLogOutputTest, RecordArrivingRightAfterAnotherWasLetInIsDropped) {
    RegisteredDispatcher oem;
    Poco::AutoPtr<PausingChannel> pausing(new PausingChannel());
    Poco::AutoPtr<OEMLogOutputChannel> other(new OEMLogOutputChannel());
    pausing->holdNext = true;
    std::thread first([&] { pausing->log(Poco::Message("", "Info: first", Poco::Message::PRIO_INFORMATION)); });
    const bool held = pausing->admitted.wait();
    if (held) other->log(Poco::Message("", "Info: second", Poco::Message::PRIO_INFORMATION));
    pausing->goOn.open();
    first.join();
    ASSERT_TRUE(held);
    other->log(Poco::Message("", "Info: third", Poco::Message::PRIO_INFORMATION));

    ASSERT_TRUE(oem.host.flush(*oem.dispatcher));
    EXPECT_EQ(oem.host.logCount("Info: first"), 1u);
    EXPECT_EQ(oem.host.logCount("Info: second"), 0u);
    EXPECT_EQ(oem.host.logCount("Info: third"), 1u);
}

// Duplicate registrations warn while other threads log through the OEM
// channel, which looks the dispatcher up in the same locator: the two
// locks are never held in opposite orders (ThreadSanitizer checks it).
TEST(OEMLogOutputTest, DuplicateRegistrationWhileOthersLogDoesNotDeadlock) {
    testing_support::ScopedCapture capture(6);
    RegisteredDispatcher oem;
    struct Twice {};
    ASSERT_TRUE(ApplicationServices::getLocator()->insert(&typeid(Twice), Poco::Any(Poco::SharedPtr<Twice>(new Twice))));
    std::atomic<bool> done{false};
    std::thread logger([&] {
        while (!done.load()) testing_support::writeAt(6, "busy");
    });
    for (int i = 0; i < 200; ++i) {
        ApplicationServices::getLocator()->insert(&typeid(Twice), Poco::Any(Poco::SharedPtr<Twice>(new Twice)));
    }
    done = true;
    logger.join();
    ApplicationServices::getLocator()->erase(&typeid(Twice));
    EXPECT_EQ(capture->count("is already registered"), 200u);
}

}  // namespace
