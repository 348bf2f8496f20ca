// The registry monitor: availability, outages, vanished entries.

#include <gtest/gtest.h>

#include <thread>

#include <Poco/Delegate.h>

#include "CaptureChannel.h"
#include "FakeRegistry.h"
#include "Service/SRServiceMonitor.h"
#include "SilentRegistry.h"

namespace {

using namespace service_testing;
using namespace std::chrono_literals;
using Nubo::Service::SRServiceMonitor;
using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;

const std::string ID1 = "00000000-0000-1000-8000-000000000001";
const std::string ID2 = "00000000-0000-1000-8000-000000000002";
const std::string ID3 = "00000000-0000-1000-8000-000000000003";

/// What the monitor announced, in order.
struct Announcements {
    std::mutex mutex;
    std::vector<SRServiceMonitor::SRStatus> statuses;
    std::vector<std::string> gone;
    SRServiceMonitor* monitor = nullptr;
    std::string reRegisterAs;

    void onStatus(SRServiceMonitor::SRStatus& status) {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(status);
    }
    void onGone(std::string& id) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gone.push_back(id);
        }
        // As the owner does: register again and watch the new id.
        if (monitor != nullptr && !reRegisterAs.empty()) monitor->addUUID(reRegisterAs);
    }
    std::vector<SRServiceMonitor::SRStatus> seenStatuses() {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
    std::vector<std::string> seenGone() {
        std::lock_guard<std::mutex> lock(mutex);
        return gone;
    }
};

SRServiceMonitor::Settings fast(const Nubo::RegistryEndpoint& endpoint) {
    SRServiceMonitor::Settings s;
    s.endpoint = endpoint;
    s.checkPeriodMs = 20;
    s.retryMs = 2;
    s.retryCount = 3;
    s.backOffFactor = 1;
    return s;
}

class SRServiceMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<SRServiceMonitor> start(const Nubo::RegistryEndpoint& endpoint) {
        std::unique_ptr<SRServiceMonitor> monitor(new SRServiceMonitor(fast(endpoint)));
        return monitor;
    }
    void hook(SRServiceMonitor& monitor) {
        announcements.monitor = &monitor;
        monitor.statusChanged += Poco::delegate(&announcements, &Announcements::onStatus);
        monitor.serviceEntryGone += Poco::delegate(&announcements, &Announcements::onGone);
    }
    void unhook(SRServiceMonitor& monitor) {
        monitor.statusChanged -= Poco::delegate(&announcements, &Announcements::onStatus);
        monitor.serviceEntryGone -= Poco::delegate(&announcements, &Announcements::onGone);
        announcements.monitor = nullptr;
    }

    testing_support::ScopedCapture capture;
    FakeRegistry registry;
    Announcements announcements;
};

TEST_F(SRServiceMonitorTest, AvailableOnceThenEntriesChecked) {
    registry.setRootStatus(503);
    SRServiceMonitor::Settings settings = fast(registry.endpoint());
    settings.retryCount = 1000;
    SRServiceMonitor monitor(settings);
    hook(monitor);
    registry.setEntryStatus(ID1, 302);
    registry.setEntryStatus(ID2, 404);
    registry.setEntryStatus(ID3, 410);
    monitor.addUUID(ID1);
    monitor.addUUID(ID2);
    monitor.addUUID(ID3);
    const std::size_t rootProbes = registry.count("HEAD", "/");
    ASSERT_TRUE(eventually([&] { return registry.count("HEAD", "/") >= rootProbes + 2; }));
    EXPECT_EQ(monitor.status(), SRServiceMonitor::PENDING);
    // No entry is checked while the registry is pending. Counted by the
    // entries' own paths, not by all requests: this registry's port may be
    // one that another process's test closed, and whose client still sends
    // its own requests to it.
    for (const std::string& id : {ID1, ID2, ID3}) EXPECT_EQ(registry.count("HEAD", "/" + id), 0u) << id;
    registry.setRootStatus(200);
    ASSERT_TRUE(eventually([&] { return announcements.seenGone().size() >= 2; }));
    EXPECT_EQ(announcements.seenGone(), (std::vector<std::string>{ID2, ID3}));
    EXPECT_EQ(monitor.uuids(), std::vector<std::string>{ID1});
    ASSERT_TRUE(eventually([&] { return registry.count("HEAD", "/" + ID1) >= 3; }));
    EXPECT_EQ(announcements.seenStatuses(), std::vector<SRServiceMonitor::SRStatus>{SRServiceMonitor::AVAILABLE});
    unhook(monitor);
}

TEST_F(SRServiceMonitorTest, OutageReportedAfterTheRetriesAndRecovery) {
    Nubo::RegistryEndpoint dead = deadEndpoint();
    auto monitor = start(dead);
    hook(*monitor);
    ASSERT_TRUE(eventually([&] { return announcements.seenStatuses().size() >= 2; }));
    // Every report of an outage follows retryCount + 1 failed probes.
    for (auto status : announcements.seenStatuses()) EXPECT_EQ(status, SRServiceMonitor::UNAVAILABLE);
    EXPECT_TRUE(eventually([&] { return capture->count("ServiceRegistry N_ReadSR_Retry reached.") >= 2u; }));
    unhook(*monitor);
}

TEST_F(SRServiceMonitorTest, SuccessfulProbeResetsTheFailureCount) {
    SRServiceMonitor::Settings settings = fast(registry.endpoint());
    settings.retryCount = 5;
    settings.retryMs = 50;
    SRServiceMonitor monitor(settings);
    hook(monitor);
    ASSERT_TRUE(eventually([&] { return monitor.status() == SRServiceMonitor::AVAILABLE; }));
    // Short outages of about two failures each never add up to a report
    // (together they pass the five that make one).
    for (int outage = 0; outage < 4; ++outage) {
        // Counted with the outage set, so that a probe between the two is
        // not taken for one of the outage's.
        const std::size_t probes = registry.failNextRootProbes(2, 500);
        ASSERT_TRUE(eventually([&] { return registry.count("HEAD", "/") >= probes + 3; }));
        ASSERT_TRUE(eventually([&] { return monitor.status() == SRServiceMonitor::AVAILABLE; }));
    }
    for (auto status : announcements.seenStatuses()) EXPECT_EQ(status, SRServiceMonitor::AVAILABLE);
    unhook(monitor);
}

TEST_F(SRServiceMonitorTest, ListenerMayWatchTheNewIdAtOnce) {
    SRServiceMonitor monitor(fast(registry.endpoint()));
    announcements.reRegisterAs = ID2;
    hook(monitor);
    registry.setEntryStatus(ID1, 404);
    monitor.addUUID(ID1);
    ASSERT_TRUE(eventually([&] { return registry.count("HEAD", "/" + ID2) >= 1; }));
    EXPECT_EQ(announcements.seenGone(), std::vector<std::string>{ID1});
    EXPECT_EQ(monitor.uuids(), std::vector<std::string>{ID2});
    unhook(monitor);
}

/// An owner that hands the re-registration to a thread of its own and waits
/// for it (bounded) inside the notification.
struct ReRegistersOnAnotherThread {
    SRServiceMonitor* monitor = nullptr;
    std::thread worker;
    std::atomic<bool> inTime{false};
    Latch added;
    Latch returned;

    void onGone(std::string&) {
        if (worker.joinable()) return;
        worker = std::thread([this] {
            monitor->addUUID(ID2);
            added.open();
        });
        inTime = added.wait(std::chrono::seconds(2));
        // Joined by the test: with the lock held here, the worker could not
        // finish before this returns.
        returned.open();
    }
};

TEST_F(SRServiceMonitorTest, ListenerMayCallTheMonitorFromAnotherThread) {
    SRServiceMonitor monitor(fast(registry.endpoint()));
    ReRegistersOnAnotherThread owner;
    owner.monitor = &monitor;
    monitor.serviceEntryGone += Poco::delegate(&owner, &ReRegistersOnAnotherThread::onGone);
    registry.setEntryStatus(ID1, 404);
    monitor.addUUID(ID1);
    ASSERT_TRUE(owner.returned.wait());
    monitor.serviceEntryGone -= Poco::delegate(&owner, &ReRegistersOnAnotherThread::onGone);
    owner.worker.join();
    EXPECT_TRUE(owner.inTime) << "the listener's call from another thread waited for the notification to end";
    EXPECT_EQ(monitor.uuids(), std::vector<std::string>{ID2});
}

TEST_F(SRServiceMonitorTest, DuplicatesAndRemoval) {
    registry.setRootStatus(503);
    SRServiceMonitor::Settings settings = fast(registry.endpoint());
    settings.retryCount = 1000;
    SRServiceMonitor monitor(settings);
    monitor.addUUID(ID1);
    monitor.addUUID(ID1);
    monitor.removeUUID(ID1);
    EXPECT_EQ(monitor.uuids(), std::vector<std::string>{ID1});
    monitor.removeUUID(ID2);
    monitor.removeUUIDs();
    EXPECT_TRUE(monitor.uuids().empty());
}

// A registry that trickles its answer to the probe: each probe fails once
// the time-out has passed for the whole answer, although no single receive
// waits that long, and the monitor goes on probing.
TEST_F(SRServiceMonitorTest, TrickledProbeFailsAfterTheTimeout) {
    registry.setEndless("HEAD", FakeRegistry::Endless::Trickle);
    SRServiceMonitor::Settings settings = fast(registry.endpoint());
    settings.timeoutMs = 3 * FakeRegistry::TRICKLE_INTERVAL.count();
    settings.retryCount = 1000;
    auto monitor = std::make_unique<SRServiceMonitor>(settings);
    EXPECT_TRUE(eventually([&] { return registry.endlessAnswers() >= 3; }));
    EXPECT_EQ(monitor->status(), SRServiceMonitor::PENDING);
    EXPECT_TRUE(returnsWithin(registry, 2s, [&] { monitor.reset(); }));
}

// A registry that answers the probe with interim answers without end: each
// probe fails at the answer's bound, far within the check's time-out, and
// the monitor goes on probing at its retry period.
TEST_F(SRServiceMonitorTest, ProbeFloodedWithInterimAnswersFailsAtOnce) {
    registry.setEndless("HEAD", FakeRegistry::Endless::Continue);
    SRServiceMonitor::Settings settings = fast(registry.endpoint());
    settings.retryCount = 1000;
    auto monitor = std::make_unique<SRServiceMonitor>(settings);
    EXPECT_TRUE(eventually([&] { return registry.endlessAnswers() >= 3; }));
    EXPECT_EQ(monitor->status(), SRServiceMonitor::PENDING);
    EXPECT_TRUE(returnsWithin(registry, 2s, [&] { monitor.reset(); }));
}

// Destruction ends a check that the registry trickles at once, well within
// the check's own time-out.
TEST_F(SRServiceMonitorTest, DestructionEndsATrickledCheck) {
    registry.setEndless("HEAD", FakeRegistry::Endless::Trickle);
    auto monitor = start(registry.endpoint());
    ASSERT_TRUE(eventually([&] { return registry.endlessAnswers() == 1; }));
    EXPECT_TRUE(returnsWithin(registry, 1s, [&] { monitor.reset(); }));
}

// Destruction also ends a check whose connect waits for a registry that has
// hung with a full backlog, well within the connect's own time-out.
TEST_F(SRServiceMonitorTest, DestructionEndsACheckWaitingToConnect) {
    SilentRegistry silent;
    silent.fillBacklog();
    auto monitor = start(silent.endpoint());
    ASSERT_TRUE(eventually([&] { return silent.waitingConnects() > 0; }));
    EXPECT_TRUE(returnsWithin(silent, 1s, [&] { monitor.reset(); }));
}

}  // namespace
