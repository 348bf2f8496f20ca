/*
 * Checks the execution-client substitute through its ExecControl. Each ApplicationClient report is
 * recorded in order and logged, and it returns the answer set by answer(), or throws while
 * throwOnReport holds a non-empty text. A new ExecControl starts with no reports and answer 0.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ara/exec/application_client.h"
#include "ara/exec/testing.h"
#include "ara/log/testing.h"

namespace {

using ara::exec::ApplicationClient;
using ara::exec::ApplicationState;
using ara::exec::testing::ExecControl;

TEST(ExecSubstitute, RecordsAndLogsEveryReportWithTheConfiguredAnswer) {
    ara::log::testing::LogCapture capture;
    ExecControl control;
    {
        // liveClients counts clients that exist right now: 1 inside this block and 0 once it
        // closes.
        ApplicationClient client;
        EXPECT_EQ(control.liveClients(), 1);
        EXPECT_EQ(client.ReportApplicationState(ApplicationState::kRunning), 0);
        control.answer(5);
        EXPECT_EQ(client.ReportApplicationState(ApplicationState::kTerminating), 5);
        control.throwOnReport("unreachable");
        // A report that throws is still recorded and logged, so reports() and the log both hold
        // four entries.
        EXPECT_THROW(client.ReportApplicationState(ApplicationState::kRunning), std::runtime_error);
        // An empty text turns throwing off again; the answer set earlier, 5, still applies.
        control.throwOnReport("");
        EXPECT_EQ(client.ReportApplicationState(ApplicationState::kRunning), 5);
    }
    EXPECT_EQ(control.liveClients(), 0);
    const std::vector<ApplicationState> expected{ApplicationState::kRunning, ApplicationState::kTerminating,
                                                 ApplicationState::kRunning, ApplicationState::kRunning};
    EXPECT_EQ(control.reports(), expected);
    EXPECT_EQ(capture.count("Application state reported: "), 4u);
    EXPECT_TRUE(capture.contains("Application state reported: kTerminating (1), answer 5"));
}

TEST(ExecSubstitute, NewControlStartsClean) {
    {
        ExecControl control;
        control.answer(1);
        // This report is made under a control that is destroyed at the brace, so the next control
        // sees none of its state.
        ApplicationClient().ReportApplicationState(ApplicationState::kRunning);
    }
    ExecControl control;
    EXPECT_TRUE(control.reports().empty());
    EXPECT_EQ(ApplicationClient().ReportApplicationState(ApplicationState::kRunning), 0);
}

}  // namespace
