/*
 * Tests HealthManager against the PHM test control and the log capture held by the fixture. The
 * tests cover which checkpoints reach the platform, how status values become log texts, how
 * failures become error records, how managers share one platform client, and the static checkpoint
 * mapping. Each test gets a fresh fixture, so recorded checkpoints, queries and captured records
 * start empty.
 */
#include <gtest/gtest.h>

#include "ara/log/testing.h"
#include "ara/phm/testing.h"
#include "TestLogging.h"
#include "hora/HealthManager.h"
#include "zd/log/ARALogger.h"

namespace hora {
namespace {

// Members are built in declaration order before each test and destroyed in reverse order after it.
class HealthManagerTest : public ::testing::Test {
protected:
    testing::LoggingReady logging;
    ara::log::testing::ScopedThreshold threshold{ara::log::LogLevel::kDebug};
    ara::log::testing::LogCapture capture;
    ara::phm::testing::PhmControl phm;
    zd::log::ARALogger logger{"HEAL"};
};

TEST_F(HealthManagerTest, OnlyTheAliveCheckpointIsReported) {
    HealthManager manager;
    EXPECT_TRUE(manager.reportCheckpointReached(1));
    // Checkpoint 2 is refused without any platform call, so exactly one checkpoint is recorded. A
    // successful report writes no log record.
    EXPECT_FALSE(manager.reportCheckpointReached(2));
    ASSERT_EQ(phm.checkpoints().size(), 1u);
    EXPECT_EQ(phm.checkpoints()[0].instanceId, "HORA");
    EXPECT_EQ(phm.checkpoints()[0].supervisedEntityId, 6005);
    EXPECT_EQ(phm.checkpoints()[0].checkpointId, 6005);
    EXPECT_TRUE(capture.texts("HEAL").empty());
}

TEST_F(HealthManagerTest, PlatformFailureMakesTheReportFailWithoutRecord) {
    // The thrown platform error is turned into false with no log record, unlike the status logs
    // below.
    phm.throwOnCheckpoint("health management unreachable");
    HealthManager manager;
    EXPECT_FALSE(manager.reportCheckpointReached(1));
    EXPECT_TRUE(capture.texts("HEAL").empty());
}

TEST_F(HealthManagerTest, StatusTextsCoverKnownAndUnknownValues) {
    struct Case {
        std::uint8_t value;
        const char* supervision;
        const char* application;
    };
    // Value 3 separates the two lookups: the supervision texts map only 0 to 2, while the
    // application texts also map 3 to STOPPED. 200 is outside both.
    const Case cases[] = {{0, "OK", "OK"},
                          {1, "FAILED", "FAILED"},
                          {2, "EXPIRED", "EXPIRED"},
                          {3, "UNKNOWN (not mapped)", "STOPPED"},
                          {200, "UNKNOWN (not mapped)", "UNKNOWN (not mapped)"}};
    HealthManager manager;
    for (const Case& c : cases) {
        // Cleared each round, so texts[0] and texts[1] belong to this value.
        capture.clear();
        phm.supervisionStatus(c.value);
        phm.applicationStatus(c.value);
        EXPECT_TRUE(manager.logSupervisionEntityHealthStatus(logger, 1));
        EXPECT_TRUE(manager.logApplicationHealthStatus(logger));
        const auto texts = capture.texts("HEAL");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], std::string("SupervisionEntity status of checkpoint 6005: ") + c.supervision);
        EXPECT_EQ(texts[1], std::string("Application Health Status: ") + c.application);
    }
    ASSERT_FALSE(phm.supervisionQueries().empty());
    EXPECT_EQ(phm.supervisionQueries()[0], (std::pair<std::string, std::uint16_t>("HORA", 6005)));
    EXPECT_EQ(phm.applicationQueries()[0], "HORA");
}

TEST_F(HealthManagerTest, FailuresOfTheStatusLogsAreErrorRecords) {
    HealthManager manager;
    // An unmapped checkpoint gives false and an error record. Its text names the supervised-entity
    // mapping, which differs from the checkpoint-mapping text tested below.
    EXPECT_FALSE(manager.logSupervisionEntityHealthStatus(logger, 2));
    phm.throwOnStatus("no channel");
    EXPECT_FALSE(manager.logApplicationHealthStatus(logger));

    const auto records = capture.records("HEAL");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, ara::log::LogLevel::kError);
    EXPECT_EQ(records[0].text,
              "Exception logSupervisionEntityHealthStatus: Checkpoint '2' not mapped to ARA supervised entity!");
    EXPECT_EQ(records[1].text, "Exception logApplicationHealthStatus: no channel");
}

// The shared client lives while any manager lives. After the last manager is gone, the next
// manager creates a second client, which still reports.
TEST_F(HealthManagerTest, ManagersShareOneClientUntilAllAreGone) {
    {
        HealthManager first;
        HealthManager second;
        EXPECT_EQ(phm.clientsCreated(), 1);
        EXPECT_EQ(phm.liveClients(), 1);
    }
    EXPECT_EQ(phm.liveClients(), 0);
    HealthManager third;
    EXPECT_EQ(phm.clientsCreated(), 2);
    EXPECT_TRUE(third.reportCheckpointReached(1));
}

// No fixture is needed, because the mapping is a static function.
TEST(HealthManagerMapping, UnmappedCheckpointsThrowWithTheirNumber) {
    EXPECT_EQ(HealthManager::mapCheckpointToAraCheckpointId(1), 6005);
    try {
        HealthManager::mapCheckpointToAraCheckpointId(7);
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Checkpoint '7' not mapped to ARA checkpoint!");
    }
}

}  // namespace
}  // namespace hora
