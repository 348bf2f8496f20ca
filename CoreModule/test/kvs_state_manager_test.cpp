/*
 * Tests KvsStateManager on top of the ara::per key-value storage test double. The double counts
 * opens, SetValue calls and syncs, can inject failures, and keeps the database file in a scoped
 * directory. The tests cover how the lifecycle (initialize, start, stop, shutdown) gates loading
 * and persisting, and how defaults are filled in at first start. They also cover how stored
 * values, invalid values and wrongly typed values load, and the order and types of the nine keys
 * written on persist. Transient failures must be retried with doubling pauses and end in
 * RetryFailedException, while permanent storage errors must not be retried. A child process killed
 * mid-store must still leave one whole state on disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "RecordingLogger.h"
#include "TestTimes.h"
#include "ara/per/key_value_storage.h"
#include "ara/per/testing.h"
#include "hora/KvsStateManager.h"
#include "hora/TimeCalculator.h"
#include "zd/RetryFailedException.h"

namespace hora {
namespace {

using test::makeZone;
using Level = zd::log::LogLevel;
using ara::per::KvsType;
namespace per_testing = ara::per::testing;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class KvsStateManagerTest : public ::testing::Test {
protected:
    /// A running manager with short retry pauses, as the core brings it up.
    std::unique_ptr<KvsStateManager> makeManager(unsigned int retryDelayMs = 1) {
        // The order mirrors the core's bring-up: logger, retry delay, initialize, then start.
        // Persisting before start is ignored.
        auto manager = std::make_unique<KvsStateManager>();
        manager->setLogger(logger);
        manager->setRetryDelayMs(retryDelayMs);
        manager->initialize();
        manager->start();
        return manager;
    }

    /// Stores entries through the storage itself, as an earlier run would have.
    void store(const std::vector<std::pair<std::string, KvsType>>& entries) {
        // A separate storage instance writes and syncs the entries. The Reset afterwards clears
        // the call counts, so each test counts only the manager's own calls.
        ara::per::KeyValueStorage kvs(KVS_DATABASE);
        for (const auto& [key, value] : entries) kvs.SetValue(key, value);
        kvs.SyncToStorage();
        per_testing::Reset();
    }

    // Each key in the file maps to an object holding "type" and "value", as the tests read it.
    nlohmann::json storedFile() const { return nlohmann::json::parse(readFile(file)); }

    std::vector<std::string> debugTexts() const {
        std::vector<std::string> texts;
        for (const auto& [level, text] : logger->records()) {
            if (level == Level::DEBUG) texts.push_back(text);
        }
        return texts;
    }

    per_testing::ScopedStorageDirectory directory;
    // This member relies on `directory` being declared first, so the directory exists when the
    // path is computed.
    const std::string file = directory.fileOf(KVS_DATABASE);
    std::shared_ptr<test::RecordingLogger> logger = std::make_shared<test::RecordingLogger>();
    // The arguments read as offset hours, offset minutes, then date and time. This zone is
    // persisted as "2021-10-31 03:00:00.000-03:30".
    const HORA_DT_timezone_struct westSummer = makeZone(-3, 30, 2021, 10, 31, 3, 0);
    const HORA_DT_timezone_struct westWinter = makeZone(-4, 30, 2022, 3, 13, 2, 0);
};

// At first start, each of the nine defaults is set in memory, but nothing is synced, so the
// database file is never created. Year 4095 marks a zone with no information, and mode 2 is
// Manual.
TEST_F(KvsStateManagerTest, FirstStartWritesDefaultsToMemoryOnly) {
    auto manager = makeManager();
    manager->loadState();
    manager->validateState();
    EXPECT_EQ(manager->getMode(), TimeSettingsMode::Manual);
    EXPECT_FALSE(manager->getIsFactoryDefault());
    EXPECT_TRUE(manager->getIsInitialState());
    EXPECT_FALSE(manager->getIsAutomaticModeAvailable());
    EXPECT_EQ(manager->getRtd2ActiveTimezone().year, 4095);
    EXPECT_EQ(logger->countAtLevel(Level::WARN), 0u) << "the no-time-zone record is valid state";

    const per_testing::CallCounts calls = per_testing::Calls();
    EXPECT_EQ(calls.opens, 1u);
    // Nine calls means one SetValue per key.
    EXPECT_EQ(calls.setValues, 9u);
    EXPECT_EQ(calls.syncs, 0u);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_EQ(logger->count(Level::DEBUG, "time_mode: 2 (default: 2)"), 1u);
    EXPECT_EQ(logger->count(Level::DEBUG, "rtd2_activeTimezone: 4095-01-01 00:00:00.000+00:00 (default: "
                                          "4095-01-01 00:00:00.000+00:00)"),
              1u);
}

TEST_F(KvsStateManagerTest, StoredValuesLoad) {
    // These are all nine keys with non-default values. The offset is held in minutes (-210).
    store({{"time_mode", KvsType(1u)},
           {"timezone_offset", KvsType(-210)},
           {"dst_active", KvsType(1u)},
           {"rtd2_dstActive", KvsType(1u)},
           {"rtd2_activeTimezone", KvsType("2021-10-31 03:00:00.000-03:30")},
           {"rtd2_nextTimezone", KvsType("2022-03-13 02:00:00.000-04:30")},
           {"last_factory_reset_unix_epoch", KvsType(1700000000ul)},
           {"last_customer_time_value_hash", KvsType(0xFEDCBA9876543210ul)},
           {"factory_default", KvsType(1u)}});
    auto manager = makeManager();
    manager->loadState();
    EXPECT_EQ(manager->getMode(), TimeSettingsMode::Automatic);
    EXPECT_EQ(manager->getTimeZoneOffset(), -210);
    EXPECT_TRUE(manager->getDstActive());
    EXPECT_TRUE(manager->getRtd2DstActive());
    const HORA_DT_timezone_struct active = manager->getRtd2ActiveTimezone();
    EXPECT_EQ(active.timezoneOffsetHours, -3);
    EXPECT_EQ(active.timezoneOffsetMinutes, 30);
    EXPECT_EQ(active.year, 2021);
    EXPECT_EQ(active.hour, 3);
    EXPECT_EQ(manager->getRtd2NextTimezone().timezoneOffsetHours, -4);
    EXPECT_EQ(manager->getLastFactoryReset(), 1700000000ul);
    EXPECT_EQ(manager->getLastCustomerTimeValueHash(), 0xFEDCBA9876543210ul);
    EXPECT_TRUE(manager->getIsFactoryDefault());
    // With every key present, load has nothing to fill in.
    EXPECT_EQ(per_testing::Calls().setValues, 0u) << "nothing missing, nothing written";
}

TEST_F(KvsStateManagerTest, LoadCorrectsOnlyTheModeAndReadsFlagsStrictly) {
    // Mode 7 is invalid and falls back to Manual with a warning. The flags stored as 2 read as
    // false, so only 1 counts as true.
    store({{"time_mode", KvsType(7u)}, {"dst_active", KvsType(2u)}, {"factory_default", KvsType(2u)}});
    auto manager = makeManager();
    manager->loadState();
    EXPECT_EQ(logger->count(Level::WARN, "Read invalid time settings mode from KVS, using Manual mode."), 1u);
    EXPECT_EQ(manager->getMode(), TimeSettingsMode::Manual);
    EXPECT_FALSE(manager->getDstActive());
    EXPECT_FALSE(manager->getIsFactoryDefault());
    // Load corrects the mode in memory only. Persist then writes 2 over the stored 7.
    EXPECT_EQ(storedFile()["time_mode"]["value"], 7) << "the stored 7 stays until the next store";
    manager->persistState();
    EXPECT_EQ(storedFile()["time_mode"]["value"], 2);
}

TEST_F(KvsStateManagerTest, UnreadableTimezoneTextLoadsAsNoInformation) {
    // Text that does not parse, and empty text, both load as the year-4095 zone. Automatic mode
    // then stays unavailable.
    store({{"rtd2_activeTimezone", KvsType("garbage")}, {"rtd2_nextTimezone", KvsType("")}});
    auto manager = makeManager();
    manager->loadState();
    manager->validateState();
    EXPECT_EQ(manager->getRtd2ActiveTimezone().year, 4095);
    EXPECT_EQ(manager->getRtd2NextTimezone().year, 4095);
    EXPECT_FALSE(manager->getIsAutomaticModeAvailable()) << "no dated zone may be invented";
    EXPECT_TRUE(manager->getIsInitialState());
}

TEST_F(KvsStateManagerTest, PersistWritesTheNineKeysInOrderAndSyncs) {
    auto manager = makeManager();
    // The offset of -210 minutes is logged and stored unchanged. The hash of all ones is logged as
    // the unsigned decimal 18446744073709551615.
    manager->setTimeSettings(TimeSettingsMode::Automatic, true, -210);
    manager->setRtd2Info(westSummer, westWinter, true, false);
    manager->setLastFactoryReset(1234);
    manager->setLastCustomerTimeValueHash(0xFFFFFFFFFFFFFFFFul);
    manager->setIsFactoryDefault(true);
    // Clearing the log first ensures only persist's own lines are compared.
    logger->clear();
    manager->persistState();

    // Each key is logged in this fixed order, between the two bracketing lines.
    const std::vector<std::string> expected = {
        "Persisting state",
        "time_mode: 1",
        "timezone_offset: -210",
        "dst_active: 1",
        "rtd2_dstActive: 1",
        "rtd2_activeTimezone: 2021-10-31 03:00:00.000-03:30",
        "rtd2_nextTimezone: 2022-03-13 02:00:00.000-04:30",
        "last_factory_reset_unix_epoch: 1234",
        "last_customer_time_value_hash: 18446744073709551615",
        "factory_default: 1",
        "State persisted",
    };
    EXPECT_EQ(debugTexts(), expected);

    const nlohmann::json stored = storedFile();
    EXPECT_EQ(stored.size(), 9u);
    const std::pair<const char*, const char*> types[] = {
        {"time_mode", "uint32"}, {"timezone_offset", "int32"}, {"dst_active", "uint32"},
        {"rtd2_dstActive", "uint32"}, {"rtd2_activeTimezone", "string"}, {"rtd2_nextTimezone", "string"},
        {"last_factory_reset_unix_epoch", "uint64"}, {"last_customer_time_value_hash", "uint64"},
        {"factory_default", "uint32"},
    };
    // Each key keeps its own storage type, so the unsigned flags and the signed offset are not
    // interchangeable.
    for (const auto& [key, type] : types) EXPECT_EQ(stored[key]["type"], type) << key;
}

TEST_F(KvsStateManagerTest, ASecondInstanceReadsWhatTheFirstStored) {
    {
        auto first = makeManager();
        first->loadState();
        first->setTimeSettings(TimeSettingsMode::Manual, true, -30);
        first->setRtd2Info(westSummer, westWinter, true, true);
        first->setIsFactoryDefault(true);
        first->setLastFactoryReset(946684800ul);
        first->persistState();
        // The first manager is stopped before it is destroyed, so the second one starts from the
        // persisted file alone.
        first->stop();
    }
    auto second = makeManager();
    second->loadState();
    second->validateState();
    EXPECT_EQ(logger->countAtLevel(Level::WARN), 0u);
    EXPECT_EQ(second->getMode(), TimeSettingsMode::Automatic);
    EXPECT_TRUE(second->getDstActive());
    EXPECT_EQ(second->getTimeZoneOffset(), -30);
    EXPECT_TRUE(second->getIsFactoryDefault());
    EXPECT_EQ(second->getLastFactoryReset(), 946684800ul);
    const HORA_DT_timezone_struct active = second->getRtd2ActiveTimezone();
    // -3 hours and 30 minutes combine to -210, so the minutes take the sign of the hours.
    EXPECT_EQ(TimeCalculator::calcOffsetInMinutes(active.timezoneOffsetHours, active.timezoneOffsetMinutes), -210);
    EXPECT_EQ(active.year, 2021);
    EXPECT_EQ(active.month, 10);
    EXPECT_EQ(active.day, 31);
    // -270 is the offset of westWinter, -4 h 30 min, by the same arithmetic.
    EXPECT_EQ(second->calcTimezoneOffsetFromRTD2(), -270);
}

// Persist is ignored in four states: created, initialized but not started, stopped, and shut down.
// Each of those four calls logs the message once. The loads in between reach no storage either.
TEST_F(KvsStateManagerTest, PersistIsIgnoredUnlessRunning) {
    KvsStateManager created;
    created.setLogger(logger);
    created.persistState();
    created.loadState();
    created.initialize();
    created.persistState();
    auto stopped = makeManager();
    stopped->stop();
    stopped->persistState();
    stopped->loadState();
    created.shutdown();
    created.persistState();
    EXPECT_EQ(logger->count(Level::DEBUG, "Ignoring call to persist state: state manager is stopped."), 4u);
    const per_testing::CallCounts calls = per_testing::Calls();
    EXPECT_EQ(calls.opens + calls.setValues + calls.syncs, 0u);
}

// Stop releases the storage, so the next persist opens it again: 2 opens, 2 × 9 SetValues and 2
// syncs.
TEST_F(KvsStateManagerTest, StopReleasesAndTheNextStoreReopens) {
    auto manager = makeManager();
    manager->persistState();  // kPrepSD
    manager->stop();
    manager->start();  // kOn
    manager->persistState();  // kPrepSD
    const per_testing::CallCounts calls = per_testing::Calls();
    EXPECT_EQ(calls.opens, 2u);
    EXPECT_EQ(calls.setValues, 18u);
    EXPECT_EQ(calls.syncs, 2u);
}

// With two failures and a 50 ms base, the pauses are 50 ms then 100 ms, so at least 150 ms pass.
// The 11 SetValues are the 2 failed calls plus the 9 that succeed.
TEST_F(KvsStateManagerTest, TransientWriteFailuresAreRetriedWithDoublingPauses) {
    auto manager = makeManager(50);
    per_testing::FailNextSetValues(2);
    const auto start = std::chrono::steady_clock::now();
    manager->persistState();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
    EXPECT_EQ(per_testing::Calls().setValues, 11u);
    EXPECT_EQ(storedFile().size(), 9u);
}

// Each row injects as many failures as its expected message counts. Load reaches SetValue through
// the defaults it fills in on first start. After RetryFailedException, the manager must still
// persist normally.
TEST_F(KvsStateManagerTest, ExhaustedRetriesEndLoadAndPersist) {
    struct Case {
        const char* name;
        void (*inject)(unsigned);
        unsigned failures;
        bool load;
        std::string text;
    };
    const Case cases[] = {
        {"open on load", per_testing::FailNextOpens, 5, true,
         "Operation failed after 5 unsuccessful retries.\ninjected open failure"},
        {"open on persist", per_testing::FailNextOpens, 5, false,
         "Operation failed after 5 unsuccessful retries.\ninjected open failure"},
        {"set on persist", per_testing::FailNextSetValues, 3, false,
         "Operation failed after 3 unsuccessful retries.\ninjected SetValue failure"},
        {"set of a default on load", per_testing::FailNextSetValues, 3, true,
         "Operation failed after 3 unsuccessful retries.\ninjected SetValue failure"},
        {"sync", per_testing::FailNextSyncs, 3, false,
         "Operation failed after 3 unsuccessful retries.\ninjected SyncToStorage failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset clears the counts and any leftover injection from the previous row.
        per_testing::Reset();
        auto manager = makeManager();
        c.inject(c.failures);
        try {
            c.load ? manager->loadState() : manager->persistState();
            ADD_FAILURE() << "no failure";
        } catch (const zd::RetryFailedException& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        // No file means the failed operation wrote nothing to disk.
        EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing reached the disk";
        // The manager keeps working and the next store starts over.
        EXPECT_NO_THROW(manager->persistState());
        EXPECT_EQ(storedFile().size(), 9u);
        // The file is removed so the next row starts from a first start again.
        std::remove(file.c_str());
    }
}

TEST_F(KvsStateManagerTest, WrongStoredTypeCostsOnlyItsOwnKey) {
    // Every key stored with a value other than its default.
    const std::vector<std::pair<std::string, KvsType>> good = {
        {"time_mode", KvsType(1u)},
        {"timezone_offset", KvsType(60)},
        {"dst_active", KvsType(1u)},
        {"rtd2_dstActive", KvsType(1u)},
        {"rtd2_activeTimezone", KvsType("2021-10-31 03:00:00.000-03:30")},
        {"rtd2_nextTimezone", KvsType("2022-03-13 02:00:00.000-04:30")},
        {"last_factory_reset_unix_epoch", KvsType(1700000000ul)},
        {"last_customer_time_value_hash", KvsType(42ul)},
        {"factory_default", KvsType(1u)}};
    struct Case {
        std::string key;
        KvsType wrong;
        std::string warning;
    };
    const Case cases[] = {
        {"time_mode", KvsType("1"), "using the default 2: KvsType: a value of type string read as uint32"},
        {"timezone_offset", KvsType(60u), "using the default 0: KvsType: a value of type uint32 read as int32"},
        {"dst_active", KvsType(true), "using the default 0: KvsType: a value of type bool read as uint32"},
        {"rtd2_activeTimezone", KvsType(5u),
         "using the default 4095-01-01 00:00:00.000+00:00: KvsType: a value of type uint32 read as string"},
        {"last_factory_reset_unix_epoch", KvsType(-1),
         "using the default 0: KvsType: a value of type int32 read as uint64"},
        {"factory_default", KvsType(1.0), "using the default 0: KvsType: a value of type double read as uint32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto entries = good;
        for (auto& entry : entries) {
            if (entry.first == c.key) entry.second = c.wrong;
        }
        store(entries);
        logger->clear();
        auto manager = makeManager();
        ASSERT_NO_THROW(manager->loadState());

        // The warning names the key, the database file, the default used and the type mismatch. It
        // is the only warning, so no other key was affected.
        EXPECT_EQ(logger->count(Level::WARN, "Read a value of the wrong type for key '" + c.key + "' from KVS '" +
                                                 file + "', " + c.warning),
                  1u);
        EXPECT_EQ(logger->countAtLevel(Level::WARN), 1u);
        EXPECT_EQ(manager->getMode() == TimeSettingsMode::Automatic, c.key != "time_mode");
        EXPECT_EQ(manager->getTimeZoneOffset(), c.key == "timezone_offset" ? 0 : 60);
        EXPECT_EQ(manager->getDstActive(), c.key != "dst_active");
        EXPECT_TRUE(manager->getRtd2DstActive());
        EXPECT_EQ(manager->getRtd2ActiveTimezone().year, c.key == "rtd2_activeTimezone" ? 4095 : 2021);
        EXPECT_EQ(manager->getRtd2NextTimezone().year, 2022);
        EXPECT_EQ(manager->getLastFactoryReset(), c.key == "last_factory_reset_unix_epoch" ? 0ul : 1700000000ul);
        EXPECT_EQ(manager->getLastCustomerTimeValueHash(), 42ul);
        EXPECT_EQ(manager->getIsFactoryDefault(), c.key != "factory_default");

        // The next store writes the key anew with its proper type.
        manager->persistState();
        // A fresh storage instance reads back the types that the manager wrote.
        ara::per::KeyValueStorage stored(KVS_DATABASE);
        for (const auto& [key, value] : good) {
            EXPECT_EQ(stored.GetValue(key).GetType(), value.GetType()) << key;
        }
        std::remove(file.c_str());
    }
}

// A file that cannot be parsed, a FIFO, and a file over the size limit are each permanent errors.
// Load and persist both throw PermanentStorageError naming the file and the reason, without retry
// pauses, and leave the file untouched.
TEST_F(KvsStateManagerTest, PermanentFailuresAreNotRetried) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"unparseable file", [&] { std::ofstream(file) << "{ \"time_mode\": "; }, "parse error"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
        {"oversize file",
         [&] { std::ofstream(file) << "{}" << std::string(ara::per::KeyValueStorage::kMaxFileSize, ' '); },
         "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before {};
        // The inode and size are taken before the calls to prove the file was neither replaced nor
        // rewritten.
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        per_testing::Reset();
        // Pauses as long as those of the process: five tries would take 750 ms.
        auto manager = makeManager(50);
        const auto start = std::chrono::steady_clock::now();
        for (const bool load : {true, false}) {
            try {
                load ? manager->loadState() : manager->persistState();
                ADD_FAILURE() << "no failure";
            } catch (const ara::per::PermanentStorageError& e) {
                EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(750)) << "no retry pauses";
        // One open each for load and persist means the permanent error ended each one on its first
        // try.
        EXPECT_EQ(per_testing::Calls().opens, 2u) << "one open for the load, one for the store";
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_size, before.st_size) << "not overwritten";
        std::remove(file.c_str());
    }
}

TEST_F(KvsStateManagerTest, PermanentSyncFailureIsNotRetried) {
    auto manager = makeManager(50);
    manager->loadState();
    // The storage directory is gone and a file has its name: the temporary
    // file can never be created there.
    std::filesystem::remove_all(directory.path());
    // A regular file now has the directory's path, so the temporary file can never be created.
    std::ofstream(directory.path()) << "not a directory";
    per_testing::Reset();
    EXPECT_THROW(manager->persistState(), ara::per::PermanentStorageError);
    // A single sync call shows that this failure was not retried.
    EXPECT_EQ(per_testing::Calls().syncs, 1u);
}

// A bool logs as 1, floats log as their shortest decimal, and a default-constructed KvsType logs a
// fixed placeholder text.
TEST_F(KvsStateManagerTest, LogOfWrittenValuesByType) {
    auto manager = makeManager();
    struct Case {
        KvsType value;
        std::string text;
    };
    const Case cases[] = {
        {KvsType(7u), "k: 7"},
        {KvsType(7ul), "k: 7"},
        {KvsType(-7), "k: -7"},
        {KvsType(-7L), "k: -7"},
        {KvsType("s"), "k: s"},
        {KvsType(true), "k: 1"},
        {KvsType(1.5f), "k: 1.5"},
        {KvsType(2.5), "k: 2.5"},
        {KvsType(), "k: data will not be logged (binary, object, notSet, notSupported)"},
    };
    for (const auto& c : cases) {
        logger->clear();
        manager->logKeyValuePair("k", c.value);
        EXPECT_EQ(debugTexts(), std::vector<std::string>{c.text});
    }
}

// A store killed at any moment leaves a file that parses and holds one whole state.
TEST_F(KvsStateManagerTest, KilledWhilePersistingLeavesOneWholeState) {
    // A fixed seed makes the kill timings repeat from run to run.
    std::mt19937 random(20261214);
    // Each store writes one generation g into both the hash and the factory-reset time, with an
    // offset of g % 600 and dst of g % 2. A file mixing two stores would break one of these
    // equalities.
    const auto consistent = [](const nlohmann::json& stored) {
        const uint64_t generation = stored["last_customer_time_value_hash"]["value"].get<uint64_t>();
        return stored.size() == 9u && stored["last_factory_reset_unix_epoch"]["value"].get<uint64_t>() == generation &&
               stored["timezone_offset"]["value"].get<int>() == static_cast<int>(generation % 600) &&
               stored["dst_active"]["value"].get<unsigned>() == generation % 2;
    };
    uint64_t lastGeneration = 0;
    for (int kill = 0; kill < 12; ++kill) {
        // The child writes one byte after each persist returns, so every byte the parent reads
        // stands for a completed store.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            KvsStateManager manager;
            manager.initialize();
            manager.start();
            try {
                manager.loadState();
                // Each child continues from the generation the previous child left on disk.
                for (uint64_t generation = manager.getLastCustomerTimeValueHash() + 1;; ++generation) {
                    manager.setLastCustomerTimeValueHash(generation);
                    manager.setLastFactoryReset(generation);
                    manager.setTimeSettings(TimeSettingsMode::Manual, generation % 2 == 1,
                                            static_cast<int>(generation % 600));
                    manager.persistState();
                    const char tick = 1;
                    if (write(ready[1], &tick, 1) != 1) _exit(3);
                }
            } catch (...) {
                // _exit leaves the forked copy of the test process without running its
                // destructors. An ordinary exit code makes the parent's WIFSIGNALED assertion
                // fail.
                _exit(2);
            }
        }
        // The parent keeps only the read end, so it sees just the child's ticks.
        close(ready[1]);
        // Let a few stores complete, then kill at a random point of a later one.
        const int stores = 1 + static_cast<int>(random() % 4);
        char tick = 0;
        for (int i = 0; i < stores; ++i) ASSERT_EQ(read(ready[0], &tick, 1), 1);
        usleep(static_cast<useconds_t>(random() % 3000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << status;

        nlohmann::json stored;
        ASSERT_NO_THROW(stored = nlohmann::json::parse(readFile(file))) << "after kill " << kill;
        ASSERT_TRUE(consistent(stored)) << stored.dump();
        const uint64_t generation = stored["last_customer_time_value_hash"]["value"].get<uint64_t>();
        // Every store acknowledged before the kill must survive, so the generation grows by at
        // least the number of ticks read.
        ASSERT_GE(generation, lastGeneration + static_cast<uint64_t>(stores)) << "completed stores are kept";
        lastGeneration = generation;
    }
    // The state manager opens what the crashes left.
    auto manager = makeManager();
    // The manager must be able to load the file the last kill left behind.
    EXPECT_NO_THROW(manager->loadState());
    EXPECT_EQ(manager->getLastCustomerTimeValueHash(), lastGeneration);
}

}  // namespace
}  // namespace hora
