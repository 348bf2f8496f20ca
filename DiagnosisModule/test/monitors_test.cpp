// The diagnostic-event monitors: which changes reach the diagnostic-event
// manager, and its InitMonitor requests.

#include <gtest/gtest.h>

#include <functional>

#include "DiagTestSupport.h"
#include "ac/dm/dem/testing.h"
#include "hora/diag/DiagnosticMonitorServiceImpl.h"

namespace hora {
namespace diag {
namespace {

using Values = std::vector<ac::dm::types::MonitorActionType>;
using ac::dm::dem::testing::Monitor_recorder;

class Monitors : public test::WithRuntime {
protected:
    Monitor_recorder recorder;
};

// Each case builds a fresh monitor, runs its steps in order, then checks the exact values sent and
// `getDtcStatus`. The cases show the rules: an unchanged status is sent once; the coding flag
// starts true; while not coded, status changes are not sent and `getDtcStatus` reads false; a
// restore resends even an unchanged status. Trace of "silent while not coded": coded(false) sends
// 0, dtc(true) sends nothing, coded(true) sends the held 1, and coded(false) sends 0, giving {0,
// 1, 0}.
TEST_F(Monitors, SendOnlyTheReportedChanges) {
    using Step = std::function<void(DiagnosticMonitorServiceImpl&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Values sent;
        bool reported;  // getDtcStatus afterwards
    };
    // Each helper wraps one setter and its argument as a Step, so a case lists its calls as data.
    auto dtc = [](bool v) { return Step([v](DiagnosticMonitorServiceImpl& m) { m.setDtcStatus(v); }); };
    auto coded = [](bool v) { return Step([v](DiagnosticMonitorServiceImpl& m) { m.setCodingAssembly(v); }); };
    auto restore = [](bool v) { return Step([v](DiagnosticMonitorServiceImpl& m) { m.restoreDtcStatus(v); }); };
    const Case cases[] = {
        {"set twice", {dtc(true), dtc(true)}, {1}, true},
        {"set and clear", {dtc(true), dtc(false), dtc(false)}, {1, 0}, false},
        {"flag starts true", {coded(true)}, {}, false},
        {"silent while not coded", {coded(false), dtc(true), coded(true), coded(false)}, {0, 1, 0}, false},
        {"never set sends only passed", {coded(false), coded(true)}, {0, 0}, false},
        {"restore repeats the status", {dtc(true), restore(true), restore(false)}, {1, 1, 0}, false},
        {"restore while not coded sends nothing", {coded(false), restore(true)}, {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case builds its monitor with the same number, so every case writes under the same
        // key, and without this clear the values of earlier cases would pile up.
        recorder.clear();
        DiagnosticMonitorServiceImpl monitor(0x829701);
        for (const Step& step : c.steps) step(monitor);
        // "8558337" is 0x829701 written in decimal, the number the monitor was built with.
        EXPECT_EQ(recorder.values("8558337"), c.sent);
        EXPECT_EQ(monitor.getDtcStatus(), c.reported);
    }
}

TEST_F(Monitors, InitMonitorClearsOnlyForTheClearReason) {
    DiagnosticMonitorServiceImpl monitor(0x829702);
    ASSERT_TRUE(monitor.initialize());
    ASSERT_TRUE(monitor.start());
    // Starting the monitor offers its InitMonitor endpoint, and `stop` withdraws it.
    EXPECT_TRUE(ac::dm::dem::testing::offered("8558338"));

    // Reason 0 clears the status. With nothing set there is no change, so nothing is sent.
    auto answer = ac::dm::dem::testing::init_monitor("8558338", 0);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ready_at_return);
    EXPECT_TRUE(recorder.values("8558338").empty());  // nothing set: nothing sent

    monitor.setDtcStatus(true);
    // A reason other than 0 leaves the status set, answers without error and sends nothing.
    answer = ac::dm::dem::testing::init_monitor("8558338", 5);
    ASSERT_TRUE(answer && answer->ready_at_return && answer->error.empty());
    EXPECT_TRUE(monitor.getDtcStatus());
    // Reason 0 now clears the set status and sends 0, so the recorder holds the 1 from
    // `setDtcStatus` and this 0.
    answer = ac::dm::dem::testing::init_monitor("8558338", 0);
    ASSERT_TRUE(answer && answer->ready_at_return);
    EXPECT_FALSE(monitor.getDtcStatus());
    EXPECT_EQ(recorder.values("8558338"), (Values{1, 0}));

    ASSERT_TRUE(monitor.stop());
    EXPECT_FALSE(ac::dm::dem::testing::offered("8558338"));
}

TEST_F(Monitors, ReinitializeResetsWithoutSending) {
    DiagnosticMonitorServiceImpl monitor(0x829703);
    ASSERT_TRUE(monitor.initialize());
    ASSERT_TRUE(monitor.start());
    monitor.setDtcStatus(true);
    monitor.setCodingAssembly(false);
    // `reinitialize` is refused while the monitor is started.
    EXPECT_FALSE(monitor.reinitialize());
    ASSERT_TRUE(monitor.stop());
    // Once stopped, `reinitialize` puts the status back to false and the coding flag back to true
    // without sending. {1, 0} comes only from `setDtcStatus(true)` and `setCodingAssembly(false)`.
    ASSERT_TRUE(monitor.reinitialize());
    EXPECT_FALSE(monitor.getDtcStatus());
    EXPECT_TRUE(monitor.getCodingAssembly());
    EXPECT_EQ(recorder.values("8558339"), (Values{1, 0}));
}

}  // namespace
}  // namespace diag
}  // namespace hora
