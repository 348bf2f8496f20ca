/*
 * Tests the two platform adapters against the ara testing controls.
 * ApplicationStateControllerAraImpl maps framework application states to execution reports,
 * turning a failing answer or an exception into false. ComponentClientAraImpl registers a named
 * component with state management and maps state texts to numbers and back. It passes requests to
 * an application callback and confirmations back to state management, logging both at debug level.
 * The tests check the mappings, the delivered requests, the confirmations, the log lines and
 * deregistration on destruction.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ara/exec/testing.h"
#include "ara/log/testing.h"
#include "ara/stm/testing.h"
#include "test_logging.h"
#include "zd/ApplicationStateControllerAraImpl.h"
#include "zd/ComponentClientAraImpl.h"

namespace {

using zd::ApplicationState;
using zd::ComponentClientReturnType;

// answer is what the execution control returns to a report; throws makes the report throw instead.
struct ReportCase {
    ApplicationState state;
    ara::exec::ApplicationReturnType answer;
    bool throws;
    bool expectedResult;
    std::vector<ara::exec::ApplicationState> expectedReports;
};

// INITIALIZING reports nothing and succeeds. RUNNING and SHUTTINGDOWN are reported even when the
// answer is non-zero or the report throws, but then the result is false. The unlisted value 9 is
// reported as kRunning. No execution client is left alive after a report, although the controller
// still exists.
TEST(ApplicationStateController, ReportsMappedStatesAndTurnsFailuresIntoFalse) {
    const auto kRunning = ara::exec::ApplicationState::kRunning;
    const auto kTerminating = ara::exec::ApplicationState::kTerminating;
    const std::vector<ReportCase> cases{
        {ApplicationState::INITIALIZING, 0, false, true, {}},
        {ApplicationState::RUNNING, 0, false, true, {kRunning}},
        {ApplicationState::SHUTTINGDOWN, 0, false, true, {kTerminating}},
        {ApplicationState::RUNNING, 1, false, false, {kRunning}},
        {ApplicationState::SHUTTINGDOWN, -3, false, false, {kTerminating}},
        {ApplicationState::RUNNING, 0, true, false, {kRunning}},
        {static_cast<ApplicationState>(9), 0, false, true, {kRunning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        ara::exec::testing::ExecControl control;
        control.answer(c.answer);
        if (c.throws) control.throwOnReport("execution management gone");
        zd::ApplicationStateControllerAraImpl controller;
        EXPECT_EQ(controller.reportApplicationState(c.state), c.expectedResult);
        EXPECT_EQ(control.reports(), c.expectedReports);
        EXPECT_EQ(control.liveClients(), 0);
    }
}

// A component client whose application callback records each request.
class ComponentClientTest : public ::testing::Test {
protected:
    using Request = std::pair<unsigned int, unsigned char>;

    // Appends under mutex_, since requests may be delivered on a thread other than the test's.
    zd::ComponentClientAraImpl::Callback recorder() {
        return [this](unsigned int seq, unsigned char state) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.emplace_back(seq, state);
        };
    }

    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    std::mutex mutex_;
    std::vector<Request> requests_;
};

// Text mapping is exact: case, a trailing space or an empty text all give 255. Numbers other than
// 0 and 1 print as Unknown, and return types other than 0 and 1 map to kInvalid.
TEST_F(ComponentClientTest, MapsStateTextsStatesAndReturnTypes) {
    ara::stm::testing::StmControl control(false);
    zd::ComponentClientAraImpl client("HORA", recorder());

    const std::vector<std::pair<std::string, unsigned char>> fromText{
        {"kOn", 0}, {"kPrepSD", 1}, {"kon", 255}, {"KON", 255}, {"kprepsd", 255}, {"", 255}, {"kOn ", 255},
        {"Unknown", 255}};
    for (const auto& [text, state] : fromText) {
        EXPECT_EQ(client.mapFromComponentState(text), state) << text;
    }
    const std::vector<std::pair<unsigned char, std::string>> toText{
        {0, "kOn"}, {1, "kPrepSD"}, {2, "Unknown"}, {254, "Unknown"}, {255, "Unknown"}};
    for (const auto& [state, text] : toText) {
        EXPECT_EQ(client.mapToComponentState(state), text) << static_cast<int>(state);
    }
    using Platform = ara::stm::ComponentClientReturnType;
    const std::vector<std::pair<int, Platform>> returnTypes{
        {0, Platform::kSuccess}, {1, Platform::kGeneralError}, {2, Platform::kInvalid}, {3, Platform::kInvalid},
        {200, Platform::kInvalid}};
    for (const auto& [value, platform] : returnTypes) {
        EXPECT_EQ(client.mapToComponentClientReturnType(static_cast<ComponentClientReturnType>(value)), platform)
            << value;
    }
}

// The registration request arrives as (1, 0), and "kon" is delivered as 255 rather than rejected.
// Confirmations translate numbers back, so 255 is sent as Unknown, and the platform value for
// kInvalid is checked by number. The request log shows the raw text. "Callback triggered" is
// expected at least twice, since the first request may come before the logger is set.
TEST_F(ComponentClientTest, RequestsReachTheCallbackAndConfirmationsReachStateManagement) {
    auto logger = zd::testing::makeLogger("MAIN");  // sets up logging before the threshold below
    ara::log::testing::ScopedThreshold debug(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    ara::stm::testing::StmControl control;  // sends "kOn" 1 at registration
    zd::ComponentClientAraImpl client("HORA", recorder());
    // The logger arrives while the first request may already be delivered.
    client.setLogger(logger);
    ASSERT_TRUE(control.waitDelivered());

    ASSERT_TRUE(control.raise("HORA", 5, "kPrepSD"));
    ASSERT_TRUE(control.raise("HORA", 6, "kon"));
    ASSERT_TRUE(control.waitDelivered());
    const std::vector<Request> expected{{1, 0}, {5, 1}, {6, 255}};
    EXPECT_EQ(requests(), expected);

    client.confirmComponentState(1, 0, ComponentClientReturnType::kSuccess);
    client.confirmComponentState(5, 1, ComponentClientReturnType::kGeneralError);
    client.confirmComponentState(7, 255, ComponentClientReturnType::kInvalid);
    const auto confirmations = control.confirmations();
    ASSERT_EQ(confirmations.size(), 3u);
    EXPECT_EQ(confirmations[0].sequenceNumber, 1u);
    EXPECT_EQ(confirmations[0].state, "kOn");
    EXPECT_EQ(confirmations[0].result, ara::stm::ComponentClientReturnType::kSuccess);
    EXPECT_EQ(confirmations[1].state, "kPrepSD");
    EXPECT_EQ(confirmations[1].result, ara::stm::ComponentClientReturnType::kGeneralError);
    EXPECT_EQ(confirmations[2].sequenceNumber, 7u);
    EXPECT_EQ(confirmations[2].state, "Unknown");
    EXPECT_EQ(static_cast<int>(confirmations[2].result), 3);

    EXPECT_TRUE(capture.contains("Trigger component state callback, seqNmbr: 5 , compState: kPrepSD"));
    EXPECT_TRUE(capture.contains("Trigger component state callback, seqNmbr: 6 , compState: kon"));
    EXPECT_GE(capture.count("Callback triggered"), 2u);
    EXPECT_TRUE(capture.contains("Confirming component state, seqNmbr: 1 , compState: 0 , return type kSuccess"));
    EXPECT_TRUE(
        capture.contains("Confirming component state, seqNmbr: 5 , compState: 1 , return type kGeneralError"));
    EXPECT_TRUE(
        capture.contains("Confirming component state, seqNmbr: 7 , compState: 255 , return type kInvalid"));
}

// An unlisted return type is logged by its number and confirmed as kInvalid. At the info threshold
// the MAIN context writes nothing, while the request and confirmation still go through.
TEST_F(ComponentClientTest, ConfirmationNamesAnUnlistedReturnTypeByNumberAndDebugOffWritesNothing) {
    ara::stm::testing::StmControl control(false);
    zd::ComponentClientAraImpl client("HORA", recorder());
    client.setLogger(zd::testing::makeLogger("MAIN"));
    {
        ara::log::testing::ScopedThreshold debug(ara::log::LogLevel::kDebug);
        ara::log::testing::LogCapture capture;
        client.confirmComponentState(2, 0, static_cast<ComponentClientReturnType>(9));
        EXPECT_TRUE(capture.contains("Confirming component state, seqNmbr: 2 , compState: 0 , return type 9"));
    }
    ara::log::testing::ScopedThreshold info(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    control.raise("HORA", 3, "kOn");
    ASSERT_TRUE(control.waitDelivered());
    client.confirmComponentState(3, 0, ComponentClientReturnType::kSuccess);
    EXPECT_TRUE(capture.records("MAIN").empty());
    ASSERT_EQ(control.confirmations().size(), 2u);
    EXPECT_EQ(control.confirmations()[0].result, ara::stm::ComponentClientReturnType::kInvalid);
}

// After destruction no client is registered, and raising a request for the name fails.
TEST_F(ComponentClientTest, DestructionDeregistersTheComponent) {
    ara::stm::testing::StmControl control(false);
    {
        zd::ComponentClientAraImpl client("HORA", recorder());
        EXPECT_EQ(control.liveClients(), 1u);
    }
    EXPECT_EQ(control.liveClients(), 0u);
    EXPECT_FALSE(control.raise("HORA", 1, "kOn"));
}

}  // namespace
