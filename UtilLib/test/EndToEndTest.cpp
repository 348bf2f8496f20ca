#include <atomic>
#include <thread>
#include <vector>

#include <Poco/Event.h>
#include <gtest/gtest.h>

#include "ApplicationServices.h"
#include "CaptureChannel.h"
#include "Nubo/Util/MessageSync.h"
#include "Poco/Util/TimerFixed.h"
#include "TestHost.h"

namespace {

using ac::com::runtime::testing::eventually;
using OEMInterface::OEMDispatcher;

/// Logs on the worker thread and releases its sender.
class LoggingMessage : public Nubo::Util::DataMessageBase {
public:
    explicit LoggingMessage(std::string text) : m_text(std::move(text)) {}
    void processData() override { testing_support::writeAt(6, m_text); }
    void destroyData() override { done.set(); }
    Poco::Event done;

private:
    std::string m_text;
};

class Feeder : public Poco::Util::TimerTask {
public:
    explicit Feeder(Nubo::Util::MessageSync& sync) : m_sync(sync) {}
    void run() override {
        Poco::AutoPtr<LoggingMessage> message(new LoggingMessage("from the timer"));
        if (m_sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_SUBSCRIPTION_CHECK)) ++fed;
    }
    std::atomic<int> fed{0};

private:
    Nubo::Util::MessageSync& m_sync;
};

// The pieces together: senders and a timer feed the worker, whose records
// go through the compound channel to a capture and to the OEM host; then
// everything stops in reverse order without a hang.
TEST(EndToEndTest, WorkerTimerAndOEMLogTogether) {
    testing_support::ScopedCapture capture(6);
    testing_support::TestHost host;
    Poco::SharedPtr<OEMDispatcher> dispatcher(new OEMDispatcher());
    dispatcher->registerCallback(CALLBACK_ID_LOG_MESSAGE, &host, testing_support::logCallback());
    ASSERT_TRUE(ApplicationServices::getLocator()->insert(&typeid(OEMDispatcher), Poco::Any(dispatcher)));
    {
        Nubo::Util::MessageSync sync;
        sync.start();
        Poco::AutoPtr<Feeder> feeder(new Feeder(sync));
        {
            Poco::Util::TimerFixed timer;
            timer.scheduleAtFixedRate(feeder, 0, 10);
            std::vector<std::thread> senders;
            for (int t = 0; t < 3; ++t) {
                senders.emplace_back([&sync] {
                    for (int i = 0; i < 20; ++i) {
                        Poco::AutoPtr<LoggingMessage> message(new LoggingMessage("from a sender"));
                        if (sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT)) {
                            message->done.tryWait(5000);
                        }
                    }
                });
            }
            for (auto& s : senders) s.join();
            EXPECT_TRUE(eventually([&] { return capture->count("Info: from the timer") >= 3; }));
        }  // the timer stops first
        sync.stop();
    }  // then the worker
    ASSERT_TRUE(host.flush(*dispatcher));
    EXPECT_EQ(capture->count("Info: from a sender"), 60u);
    EXPECT_EQ(host.logCount("Info: from a sender"), 60u);
    EXPECT_GE(host.logCount("Info: from the timer"), 3u);
    ApplicationServices::getLocator()->erase(&typeid(OEMDispatcher));
    dispatcher->shutdown();  // before process exit, not in static destruction
}

}  // namespace
