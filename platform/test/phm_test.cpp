/*
 * Tests the substitute platform health management library through its testing control. Checkpoints
 * reported by supervision entities are recorded in order until the control makes them throw.
 * Status queries return whatever raw value the control sets, or throw on demand. Clients are
 * counted as they are created and destroyed. Each test creates a PhmControl first, acts through
 * Phm_client, SupervisionEntity and HealthChannel, and then reads the recorded calls back from the
 * control.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ara/phm/health_channel.h"
#include "ara/phm/phm_client.h"
#include "ara/phm/supervision_entity.h"
#include "ara/phm/testing.h"

namespace {

using namespace ara::phm;
using ara::phm::testing::PhmControl;

TEST(PhmSubstitute, CheckpointsAreRecordedUntilMadeToThrow) {
    PhmControl control;
    auto client = std::make_shared<Phm_client>("HORA");
    SupervisionEntity entity(client);
    entity.CheckpointReached(6005, 6005);
    control.throwOnCheckpoint("supervision down");
    // The throwing call is expected to leave no record: only two checkpoints appear below,
    // 6005/6005 and 1/2.
    EXPECT_THROW(entity.CheckpointReached(6005, 6006), std::runtime_error);
    // After this call the next checkpoint is expected to go through and be recorded as the second
    // entry.
    control.throwOnCheckpoint("");
    SupervisionEntity(client).CheckpointReached(1, 2);

    ASSERT_TRUE(control.waitForCheckpoints(2, 0));
    const auto reached = control.checkpoints();
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_EQ(reached[0].instanceId, "HORA");
    EXPECT_EQ(reached[0].supervisedEntityId, 6005);
    EXPECT_EQ(reached[0].checkpointId, 6005);
    EXPECT_EQ(reached[1].supervisedEntityId, 1);
    EXPECT_EQ(reached[1].checkpointId, 2);
}

TEST(PhmSubstitute, StatusQueriesAnswerAnyRawValueOrThrow) {
    PhmControl control;
    auto client = std::make_shared<Phm_client>("HORA");
    EXPECT_EQ(SupervisionEntity(client).GetSupervisionStatus("HORA", 6005), SupervisionStatus::kOk);
    EXPECT_EQ(HealthChannel(client).GetGlobalSupervisionStatus("HORA"), ApplicationStatus::kOk);
    control.supervisionStatus(3);
    control.applicationStatus(200);
    // The raw values 3 and 200 are compared as integers, so the enums are expected to carry values
    // outside their named enumerators unchanged.
    EXPECT_EQ(static_cast<int>(SupervisionEntity(client).GetSupervisionStatus("HORA", 7)), 3);
    EXPECT_EQ(static_cast<int>(HealthChannel(client).GetGlobalSupervisionStatus("X")), 200);
    control.throwOnStatus("no channel");
    EXPECT_THROW(SupervisionEntity(client).GetSupervisionStatus("HORA", 6005), std::runtime_error);
    EXPECT_THROW(HealthChannel(client).GetGlobalSupervisionStatus("HORA"), std::runtime_error);

    // Only the two queries made before throwOnStatus are recorded (6005 and 7, then "HORA" and
    // "X"); the throwing ones add nothing to either list.
    ASSERT_EQ(control.supervisionQueries().size(), 2u);
    EXPECT_EQ(control.supervisionQueries()[1], std::make_pair(std::string("HORA"), std::uint16_t{7}));
    const std::vector<std::string> appQueries{"HORA", "X"};
    EXPECT_EQ(control.applicationQueries(), appQueries);
}

TEST(PhmSubstitute, CountsClientsAndRefusesAMissingOne) {
    PhmControl control;
    {
        auto a = std::make_shared<Phm_client>("A");
        auto b = std::make_shared<Phm_client>("B");
        EXPECT_EQ(control.liveClients(), 2);
    }
    // liveClients falls back to zero as the shared pointers leave scope, while clientsCreated
    // keeps counting every client ever made.
    EXPECT_EQ(control.liveClients(), 0);
    EXPECT_EQ(control.clientsCreated(), 2);
    EXPECT_THROW(SupervisionEntity(nullptr), std::invalid_argument);
    EXPECT_THROW(HealthChannel(nullptr), std::invalid_argument);
}

}  // namespace
