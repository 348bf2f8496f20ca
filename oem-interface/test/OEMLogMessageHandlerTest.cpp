/*
 * Tests the log-message handler's worker thread. A C log callback records each text in a TestHost,
 * and for the text "block" it holds the worker until the test releases it, so later messages stay
 * queued behind it. The tests check that shutdown discards queued messages and ends the thread,
 * that shutdown straight after start never leaves join hanging, and that running the handler a
 * second time aborts the process.
 */
#include "OEMInterface/OEMLogMessageHandler.h"

#include <gtest/gtest.h>

#include "TestHost.h"

namespace {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;
using OEMInterface::CallbackEntry;
using OEMInterface::OEMLogMessageHandler;
using OEMInterface::OEMLogMsg;

// Globals because the C callback has no other way to reach the test's latches; they are set before
// any "block" message is queued.
Latch* g_blockRelease = nullptr;
Latch* g_blockEntered = nullptr;

extern "C" void blockingLog(const void* ctx, unsigned int zero, _tag_nubo_log_levels level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Reads the first variadic argument as the message text and logs it again with "%s".
    const char* text = va_arg(args, const char*);
    va_end(args);
    testing_support::hostLog(ctx, zero, level, "%s", text);
    if (std::string(text) == "block") {
        g_blockEntered->open();
        // Keeps the worker inside this callback until released, bounded to 10 s so a failing test
        // still ends.
        g_blockRelease->wait(std::chrono::seconds(10));
    }
}

Poco::AutoPtr<OEMLogMsg> message(const char* text, testing_support::TestHost& host) {
    std::vector<CallbackEntry<const void*>> callbacks{
        CallbackEntry<const void*>(CALLBACK_ID_LOG_MESSAGE, &host, reinterpret_cast<const void*>(&blockingLog))};
    return new OEMLogMsg(text, NUBO_LOG_INFO, callbacks);
}

TEST(OEMLogMessageHandlerTest, ShutdownDropsWhatIsStillQueuedAndEndsTheThread) {
    testing_support::TestHost host;
    Latch entered, release;
    g_blockEntered = &entered;
    g_blockRelease = &release;
    OEMLogMessageHandler handler;
    Poco::Thread thread;
    handler.start(thread);
    handler.enqueueMessage(message("block", host));
    // Once this returns the worker is busy, so the next two messages are still queued when
    // shutdown runs.
    ASSERT_TRUE(entered.wait());
    handler.enqueueMessage(message("queued 1", host));
    handler.enqueueMessage(message("queued 2", host));
    handler.shutdown();
    // Released only after shutdown, so the worker meets the stop when it leaves the callback.
    release.open();
    thread.join();
    handler.enqueueMessage(message("late", host));
    EXPECT_EQ(host.logsSeen().size(), 1u);  // only "block"
}

TEST(OEMLogMessageHandlerTest, ShutdownRightAfterStartEndsTheThread) {
    // Many rounds give the race between thread start and shutdown many chances to show.
    for (int i = 0; i < 200; ++i) {
        OEMLogMessageHandler handler;
        Poco::Thread thread;
        handler.start(thread);
        handler.shutdown();
        thread.join();  // never hangs: the thread cannot mark itself running after the stop
    }
}

TEST(OEMLogMessageHandlerDeathTest, RunningTwiceEndsTheProcess) {
    // The threadsafe style re-runs the test binary for the death check, which suits a process that
    // already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OEMLogMessageHandler handler;
            Poco::Thread thread;
            handler.start(thread);
            handler.run();
        },
        "run twice");
}

}  // namespace
