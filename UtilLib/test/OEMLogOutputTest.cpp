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
