// The diagnostic-event manager substitute: offering monitors, recording their
// results and sending them InitMonitor.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ac/com/exceptions.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/dm/dem/skeleton/DiagnosticMonitorSkeleton.h"
#include "ac/dm/dem/testing.h"

namespace {

using ac::com::cpp_binding::Method_call_processing_mode;
using ac::dm::dem::testing::init_monitor;
using ac::dm::dem::testing::Monitor_recorder;
using ac::dm::types::InitMonitorReasonType;

/// A monitor whose InitMonitor answers as the test says.
class Monitor : public ac::dm::dem::skeleton::DiagnosticMonitorSkeleton {
public:
    enum class Answer { ready, failed, throws, later };

    explicit Monitor(const std::string& instance)
        : DiagnosticMonitorSkeleton(eb::com::runtime::Instance_id(instance), Method_call_processing_mode::event) {}
    ~Monitor() override { StopOfferService(); }

    eb::com::Future<void> InitMonitor(InitMonitorReasonType reason) override {
        reasons.push_back(reason);
        thread = std::this_thread::get_id();
        eb::com::Promise<void> promise;
        switch (answer) {
            case Answer::ready:
                promise.set_value();
                break;
            case Answer::failed:
                promise.set_exception(std::make_exception_ptr(std::runtime_error("init failed")));
                break;
            case Answer::throws:
                throw std::runtime_error("init threw");
            case Answer::later: {
                auto shared = std::make_shared<eb::com::Promise<void>>();
                auto future = shared->get_future();
                setter = std::thread([shared] { shared->set_value(); });
                return future;
            }
        }
        return promise.get_future();
    }

    Answer answer = Answer::ready;
    std::vector<InitMonitorReasonType> reasons;  // written on the request thread, read after the reply
    std::thread::id thread;
    std::thread setter;
};

class Dem_test : public ::testing::Test {
protected:
    Dem_test() : runtime(std::make_unique<ac::com::runtime::Component_singleton>(false, "")) {}
    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
};

TEST_F(Dem_test, InitMonitorReachesOnlyAnOfferedMonitorOnARequestThread) {
    Monitor monitor("8558337");
    EXPECT_FALSE(init_monitor("8558337", 0));
    EXPECT_FALSE(ac::dm::dem::testing::offered("8558337"));

    monitor.OfferService();
    EXPECT_TRUE(ac::dm::dem::testing::offered("8558337"));
    auto answer = init_monitor("8558337", 0);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ready_at_return);
    EXPECT_EQ(answer->error, "");
    EXPECT_EQ(monitor.reasons, (std::vector<InitMonitorReasonType>{0}));
    EXPECT_NE(monitor.thread, std::this_thread::get_id());
    EXPECT_FALSE(init_monitor("8558338", 0));

    monitor.StopOfferService();
    EXPECT_FALSE(init_monitor("8558337", 3));
    monitor.OfferService();
    ASSERT_TRUE(init_monitor("8558337", 3));
    EXPECT_EQ(monitor.reasons, (std::vector<InitMonitorReasonType>{0, 3}));
}

TEST_F(Dem_test, InitMonitorAnswersAreReported) {
    Monitor monitor("8558081");
    monitor.OfferService();
    struct Case {
        Monitor::Answer answer;
        int ready_at_return;  // -1: either (the setter thread may be first)
        const char* error;
    };
    const Case cases[] = {{Monitor::Answer::failed, 1, "init failed"},
                          {Monitor::Answer::throws, 0, "init threw"},
                          {Monitor::Answer::later, -1, ""}};
    for (const Case& c : cases) {
        monitor.answer = c.answer;
        auto answer = init_monitor("8558081", 1);
        ASSERT_TRUE(answer);
        if (c.ready_at_return >= 0) {
            EXPECT_EQ(answer->ready_at_return, c.ready_at_return == 1);
        }
        EXPECT_EQ(answer->error, c.error);
        if (monitor.setter.joinable()) monitor.setter.join();
    }
}

TEST_F(Dem_test, RecorderKeepsEverySendInOrderWithItsOfferState) {
    Monitor a("8558337");
    Monitor b("8558338");
    Monitor_recorder recorder;
    a.MonitorAction.Send(1);
    a.OfferService();
    b.OfferService();
    a.MonitorAction.Send(0);
    b.MonitorAction.Send(1);
    const auto actions = recorder.actions();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_FALSE(actions[0].offered);
    EXPECT_TRUE(actions[1].offered);
    EXPECT_EQ(recorder.values("8558337"), (std::vector<ac::dm::types::MonitorActionType>{1, 0}));
    EXPECT_EQ(recorder.values("8558338"), (std::vector<ac::dm::types::MonitorActionType>{1}));
    recorder.clear();
    EXPECT_TRUE(recorder.actions().empty());
    EXPECT_THROW(Monitor_recorder(), std::logic_error);
}

TEST_F(Dem_test, SendsFromManyThreadsAreAllRecorded) {
    Monitor monitor("8558339");
    monitor.OfferService();
    Monitor_recorder recorder;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&monitor] {
            for (int i = 0; i < 50; ++i) monitor.MonitorAction.Send(static_cast<std::uint8_t>(i & 1));
        });
    }
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(init_monitor("8558339", 0));
    for (auto& s : senders) s.join();
    EXPECT_EQ(recorder.values("8558339").size(), 200u);
}

TEST_F(Dem_test, InstancesAreCheckedAndOfferedOnce) {
    EXPECT_THROW(Monitor(""), ac::com::Invalid_argument_exception);
    EXPECT_THROW(Monitor("*"), ac::com::Invalid_argument_exception);
    Monitor first("8558081");
    Monitor second("8558081");
    first.OfferService();
    EXPECT_THROW(second.OfferService(), std::logic_error);
    first.StopOfferService();
    EXPECT_NO_THROW(second.OfferService());
}

}  // namespace
