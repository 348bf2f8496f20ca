/*
 * Tests the ara::per key-value storage substitute: typed KvsType values with their getters, and
 * KeyValueStorage. KeyValueStorage loads a JSON file of typed entries when opened, keeps changes
 * in memory and writes them back only in SyncToStorage. Each storage test runs inside a
 * ScopedStorageDirectory. The tests check that bad, special or oversize files fail the open with
 * PermanentStorageError and stay unchanged, and that a sync goes through a .tmp file and leaves
 * the old file in place when it fails. The per_testing hooks inject failures and count calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ara/per/key_value_storage.h"
#include "ara/per/kvs_type.h"
#include "ara/per/testing.h"

namespace {

using ara::per::KeyValueStorage;
using ara::per::KvsType;
using Type = ara::per::KvsType::Type;
namespace per_testing = ara::per::testing;

// Reads the file byte for byte; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file and writes the bytes unchanged, including non-UTF-8 ones such as
// "\xff".
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// The constructor overload picks the type: int gives kSInt32, long gives kSInt64, and a string
// literal gives kString rather than being converted to bool.
TEST(KvsTypeTest, TypeCodesOfTheConstructors) {
    struct Case {
        KvsType value;
        Type type;
    };
    const Case cases[] = {
        {KvsType(-5), Type::kSInt32},         {KvsType(-5L), Type::kSInt64},
        {KvsType(5u), Type::kUInt32},         {KvsType(5ul), Type::kUInt64},
        {KvsType(1.5f), Type::kFloat},        {KvsType(1.5), Type::kDouble},
        {KvsType(true), Type::kBoolean},      {KvsType(std::string("x")), Type::kString},
        {KvsType("literal"), Type::kString},  {KvsType(), Type::kNotSet},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.GetType(), c.type) << KvsType::TypeName(c.type);
    // The numeric values of these enumerators are fixed as well, not only their names.
    EXPECT_EQ(static_cast<int>(KvsType(1).GetType()), 5);
    EXPECT_EQ(static_cast<int>(KvsType(1u).GetType()), 9);
    EXPECT_EQ(static_cast<int>(KvsType(1ul).GetType()), 10);
    EXPECT_EQ(static_cast<int>(KvsType("s").GetType()), 11);
}

// A getter also accepts a narrower type of the same kind (kSInt32 read by GetSInt64, kUInt32 by
// GetUInt64, float by GetDouble). Narrowing, a change of sign kind, or reading kNotSet throws
// logic_error.
TEST(KvsTypeTest, GettersReadTheirTypeAndThrowForAnother) {
    EXPECT_EQ(KvsType(-7).GetSInt(), -7);
    EXPECT_EQ(KvsType(-7).GetSInt64(), -7);
    EXPECT_EQ(KvsType(-7L).GetSInt64(), -7);
    EXPECT_EQ(KvsType(7u).GetUInt(), 7u);
    EXPECT_EQ(KvsType(7u).GetUInt64(), 7u);
    EXPECT_EQ(KvsType(0xFFFFFFFFFFFFFFFFul).GetUInt64(), 0xFFFFFFFFFFFFFFFFul);
    EXPECT_EQ(KvsType(1.5f).GetFloat(), 1.5f);
    EXPECT_EQ(KvsType(1.5f).GetDouble(), 1.5);
    EXPECT_EQ(KvsType(2.25).GetDouble(), 2.25);
    EXPECT_EQ(KvsType("abc").GetString(), "abc");
    EXPECT_TRUE(KvsType(true).GetBool());

    const std::function<void()> wrong[] = {
        [] { KvsType(1u).GetSInt(); },     [] { KvsType(1).GetUInt(); },      [] { KvsType(1ul).GetUInt(); },
        [] { KvsType(-1L).GetSInt(); },    [] { KvsType("1").GetUInt(); },    [] { KvsType(1).GetString(); },
        [] { KvsType(1u).GetBool(); },     [] { KvsType(true).GetUInt(); },   [] { KvsType(2.0).GetFloat(); },
        [] { KvsType().GetSInt64(); },     [] { KvsType(1).GetUInt64(); },    [] { KvsType(1u).GetSInt64(); },
    };
    for (const auto& call : wrong) EXPECT_THROW(call(), std::logic_error);
}

class KeyValueStorageTest : public ::testing::Test {
protected:
    // directory is declared before file, so it already exists when fileOf computes the path,
    // because members are initialised in declaration order.
    per_testing::ScopedStorageDirectory directory;
    const std::string file = directory.fileOf("HORA_kvs");
};

TEST_F(KeyValueStorageTest, MissingFileIsAnEmptyDatabase) {
    KeyValueStorage kvs("HORA_kvs");
    EXPECT_FALSE(kvs.HasKey("time_mode"));
    EXPECT_THROW(kvs.GetValue("time_mode"), std::out_of_range);
    EXPECT_EQ(kvs.GetPath(), file);
    // access returns non-zero for a missing path, so opening an absent database must not create
    // its file.
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "opening creates no file";
}

// The storage is destroyed without SyncToStorage, so the value is lost and the reopened storage
// lacks the key.
TEST_F(KeyValueStorageTest, SetValueStaysInMemoryUntilSynced) {
    {
        KeyValueStorage kvs("HORA_kvs");
        kvs.SetValue("time_mode", KvsType(2u));
        EXPECT_EQ(kvs.GetValue("time_mode").GetUInt(), 2u);
    }
    KeyValueStorage reopened("HORA_kvs");
    EXPECT_FALSE(reopened.HasKey("time_mode"));
}

TEST_F(KeyValueStorageTest, SyncedValuesSurviveWithTheirTypes) {
    {
        KeyValueStorage kvs("HORA_kvs");
        kvs.SetValue("time_mode", KvsType(1u));
        kvs.SetValue("timezone_offset", KvsType(-210));
        kvs.SetValue("rtd2_activeTimezone", KvsType("2021-10-31 03:00:00.000-03:30"));
        kvs.SetValue("last_factory_reset_unix_epoch", KvsType(0xFFFFFFFFFFFFFFFFul));
        kvs.SetValue("flag", KvsType(true));
        kvs.SetValue("ratio", KvsType(0.25));
        // The second SetValue replaces the first, so the file holds 2 for time_mode.
        kvs.SetValue("time_mode", KvsType(2u));  // replaced
        kvs.SyncToStorage();
    }
    KeyValueStorage reopened("HORA_kvs");
    // KvsType equality compares the type as well as the value, so each value must come back with
    // the same type.
    EXPECT_EQ(reopened.GetValue("time_mode"), KvsType(2u));
    EXPECT_EQ(reopened.GetValue("timezone_offset"), KvsType(-210));
    EXPECT_EQ(reopened.GetValue("rtd2_activeTimezone").GetString(), "2021-10-31 03:00:00.000-03:30");
    EXPECT_EQ(reopened.GetValue("last_factory_reset_unix_epoch").GetUInt64(), 0xFFFFFFFFFFFFFFFFul);
    EXPECT_EQ(reopened.GetValue("flag"), KvsType(true));
    EXPECT_EQ(reopened.GetValue("ratio").GetDouble(), 0.25);

    // Readable by a person: one typed entry per key.
    const auto document = nlohmann::json::parse(readFile(file));
    // Each key maps to an object with a "type" name and a "value", for example -210 stored as
    // int32.
    EXPECT_EQ(document["timezone_offset"], (nlohmann::json{{"type", "int32"}, {"value", -210}}));
    EXPECT_EQ(document["time_mode"]["type"], "uint32");
    EXPECT_NE(access((file + ".tmp").c_str(), F_OK), 0) << "no temporary file left behind";
}

TEST_F(KeyValueStorageTest, StorageDirectoryFromTheEnvironment) {
    const std::string base = directory.path();
    struct Case {
        const char* explicitDir;
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    // Precedence traced through the cases: a non-empty HORA_PERSISTENCY_DIR is used as is;
    // otherwise XDG_STATE_HOME plus "/hora"; otherwise HOME plus "/.local/state/hora". The third
    // case shows that an empty variable counts as unset.
    const Case cases[] = {
        {"/x/kvs", "/y", "/z", "/x/kvs"},
        {nullptr, "/y", "/z", "/y/hora"},
        {"", "", "/z", "/z/.local/state/hora"},
    };
    // Saved so the environment can be restored at the end; keeping savedState as a pointer tells
    // an unset XDG_STATE_HOME apart from an empty one.
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string savedStateValue = savedState != nullptr ? savedState : "";
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    for (const auto& c : cases) {
        set("HORA_PERSISTENCY_DIR", c.explicitDir);
        set("XDG_STATE_HOME", c.stateHome);
        set("HOME", c.home);
        EXPECT_EQ(KeyValueStorage::StorageDirectory(), c.expected);
    }
    unsetenv("HORA_PERSISTENCY_DIR");
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    // With none of the three variables set, no directory can be derived and StorageDirectory
    // throws runtime_error.
    EXPECT_THROW(KeyValueStorage::StorageDirectory(), std::runtime_error);

    // A missing directory is created, parents included.
    setenv("XDG_STATE_HOME", (base + "/state/deeper").c_str(), 1);
    {
        KeyValueStorage kvs("HORA_kvs");
        kvs.SetValue("k", KvsType(1));
        kvs.SyncToStorage();
    }
    // The file lands in XDG_STATE_HOME/hora under the database name with ".json" added.
    EXPECT_EQ(access((base + "/state/deeper/hora/HORA_kvs.json").c_str(), F_OK), 0);

    setenv("HOME", savedHome.c_str(), 1);
    set("XDG_STATE_HOME", savedState != nullptr ? savedStateValue.c_str() : nullptr);
    setenv("HORA_PERSISTENCY_DIR", base.c_str(), 1);
}

TEST_F(KeyValueStorageTest, UnreadableFileFailsTheOpenAndIsLeftAlone) {
    // Each document is refused: not JSON, not an object, an entry that is not a typed object, a
    // missing value, a value out of range for its type, the wrong JSON kind, a type name that is
    // not accepted, a fraction for an integer, or a string that is not valid UTF-8.
    const std::string cases[] = {
        "",
        "{",
        "not json",
        "[1, 2]",
        "{\"k\": 5}",
        "{\"k\": {\"type\": \"uint32\"}}",
        "{\"k\": {\"type\": \"uint32\", \"value\": -1}}",
        "{\"k\": {\"type\": \"int32\", \"value\": 2147483648}}",
        "{\"k\": {\"type\": \"uint8\", \"value\": 256}}",
        "{\"k\": {\"type\": \"string\", \"value\": 5}}",
        "{\"k\": {\"type\": \"bool\", \"value\": 1}}",
        "{\"k\": {\"type\": \"blob\", \"value\": 1}}",
        "{\"k\": {\"type\": \"uint32\", \"value\": 1.5}}",
        std::string("{\"k\": {\"type\": \"string\", \"value\": \"\xff\"}}"),
    };
    for (const auto& contents : cases) {
        SCOPED_TRACE(contents);
        writeFile(file, contents);
        try {
            KeyValueStorage kvs("HORA_kvs");
            ADD_FAILURE() << "opened";
        } catch (const ara::per::PermanentStorageError& e) {
            // The error names the file's path, so the failing database can be told from others.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        // A failed open leaves the bytes exactly as they were.
        EXPECT_EQ(readFile(file), contents);
    }

    // A file that cannot be read at all.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    // A directory at the file's path exists but cannot be read as a file.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    EXPECT_THROW(KeyValueStorage("HORA_kvs"), ara::per::PermanentStorageError);
}

/// Runs `call` on another thread and waits a generous while. When it hangs,
/// `release` frees it so that the test can end; the result says so.
bool returnsWithoutHanging(const std::function<void()>& call, const std::function<void()>& release) {
    // If call hangs, the future's destructor still waits for it on return, so release must free it
    // first or the test would hang there.
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    release();
    return false;
}

/// Opens a fifo's other end for a moment, which frees a call waiting in open().
void pokeFifo(const std::string& path, int flags) {
    // O_NONBLOCK keeps the poke itself from blocking; if the open fails, nothing needs to be
    // closed.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

mode_t fileType(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symlink reports S_IFLNK. A missing path gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST_F(KeyValueStorageTest, SpecialAndOversizeFilesAreRefusedAtOnceAndLeftAlone) {
    // "{}" plus kMaxFileSize - 2 spaces is valid JSON of exactly kMaxFileSize bytes; adding one
    // space makes it one byte over.
    const std::string atLimit = "{}" + std::string(KeyValueStorage::kMaxFileSize - 2, ' ');
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    // A fifo would block a plain open for reading until a writer appears, and /dev/zero never
    // ends, so each file must be refused before it is read.
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "' is not a regular file"},
        {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0); },
         "' is not a regular file"},
        {"one byte over the limit", [&] { writeFile(file, atLimit + " "); }, "' is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const mode_t type = fileType(file);
        std::string error;
        // If the open hangs on the fifo, opening its write end frees it, so the test fails instead
        // of hanging.
        const bool returned = returnsWithoutHanging(
            [&] {
                try {
                    KeyValueStorage kvs("HORA_kvs");
                } catch (const ara::per::PermanentStorageError& e) {
                    error = e.what();
                }
            },
            [&] { pokeFifo(file, O_WRONLY); });
        ASSERT_TRUE(returned) << "blocked in open";
        EXPECT_EQ(error, "Cannot open key-value storage '" + file + "': '" + file + c.reason);
        // The same file type afterwards shows the refused file was neither removed nor replaced.
        EXPECT_EQ(fileType(file), type) << "replaced";
        // Exactly one open attempt per case; Reset clears the counts for the next case.
        EXPECT_EQ(per_testing::Calls().opens, 1u);
        per_testing::Reset();
        // Frees the path so the next case's make can create a new node there.
        std::remove(file.c_str());
    }

    // A file of exactly the limit still opens.
    writeFile(file, atLimit);
    EXPECT_FALSE(KeyValueStorage("HORA_kvs").HasKey("k"));
}

TEST_F(KeyValueStorageTest, DatabaseAboveTheLimitIsNotWritten) {
    KeyValueStorage kvs("HORA_kvs");
    kvs.SetValue("k", KvsType(1));
    kvs.SyncToStorage();
    const std::string before = readFile(file);
    // A string of kMaxFileSize bytes makes the document larger than the limit, so the sync throws
    // and the earlier file stays.
    kvs.SetValue("big", KvsType(std::string(KeyValueStorage::kMaxFileSize, 'x')));
    EXPECT_THROW(kvs.SyncToStorage(), ara::per::PermanentStorageError);
    EXPECT_EQ(readFile(file), before) << "the last readable file stays";
}

TEST_F(KeyValueStorageTest, LeftoverTemporaryIsReplacedWithoutBlockingOrFollowingIt) {
    const std::string temporary = file + ".tmp";
    const std::string elsewhere = directory.path() + "/elsewhere";
    writeFile(elsewhere, "keep");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // A .tmp already exists at the path: a fifo would block an open for writing until a reader
    // appears, a link would send the write to elsewhere, and the stale file holds half a document.
    // The sync must replace each of them.
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0); }},
        {"link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), temporary.c_str()), 0); }},
        {"stale file", [&] { writeFile(temporary, "{ half"); }},
    };
    int value = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        KeyValueStorage kvs("HORA_kvs");
        kvs.SetValue("k", KvsType(++value));
        // If the sync hangs, opening the fifo's read end frees the blocked write open.
        ASSERT_TRUE(returnsWithoutHanging([&] { kvs.SyncToStorage(); }, [&] { pokeFifo(temporary, O_RDONLY); }))
            << "blocked on the temporary";
        EXPECT_EQ(KeyValueStorage("HORA_kvs").GetValue("k"), KvsType(value));
        // The link's target is unchanged, so the write did not follow the link.
        EXPECT_EQ(readFile(elsewhere), "keep");
        EXPECT_EQ(fileType(temporary), 0u) << "no temporary left";
    }
}

TEST_F(KeyValueStorageTest, DatabaseNamesThatAreNoFileNameAreRefused) {
    // Each of these names is empty, a dot entry, or contains '/', so it would not name a single
    // file inside the storage directory.
    for (const char* name : {"", ".", "..", "a/b", "../HORA_kvs"}) {
        EXPECT_THROW(KeyValueStorage{name}, std::invalid_argument) << name;
    }
}

TEST_F(KeyValueStorageTest, FailedSyncKeepsTheOldFile) {
    {
        KeyValueStorage kvs("HORA_kvs");
        kvs.SetValue("k", KvsType(1));
        kvs.SyncToStorage();
    }
    const std::string before = readFile(file);
    KeyValueStorage kvs("HORA_kvs");
    kvs.SetValue("k", KvsType(2));
    // The error names the .tmp path, and the old file keeps its contents.
    ASSERT_EQ(mkdir((file + ".tmp").c_str(), 0700), 0);  // the temporary file cannot be created
    try {
        kvs.SyncToStorage();
        ADD_FAILURE() << "synced";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file + ".tmp"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(file), before);
    // Once the directory is gone, the same value still held in memory syncs normally.
    ASSERT_EQ(rmdir((file + ".tmp").c_str()), 0);
    kvs.SyncToStorage();
    EXPECT_EQ(KeyValueStorage("HORA_kvs").GetValue("k"), KvsType(2));
}

TEST_F(KeyValueStorageTest, ValueTheFileCannotHoldIsRefusedAtSetValue) {
    KeyValueStorage kvs("HORA_kvs");
    // The bytes are not valid UTF-8, so JSON cannot hold them; the value is refused here, nothing
    // is stored, and a later sync still succeeds.
    EXPECT_THROW(kvs.SetValue("bad", KvsType(std::string("\xff\xfe"))), std::invalid_argument);
    EXPECT_FALSE(kvs.HasKey("bad"));
    kvs.SetValue("good", KvsType("ok"));
    EXPECT_NO_THROW(kvs.SyncToStorage());
}

TEST_F(KeyValueStorageTest, InjectedFailuresHitTheNextCallsOnly) {
    // Exactly the next two opens throw, and the third succeeds.
    per_testing::FailNextOpens(2);
    EXPECT_THROW(KeyValueStorage("HORA_kvs"), std::runtime_error);
    EXPECT_THROW(KeyValueStorage("HORA_kvs"), std::runtime_error);
    KeyValueStorage kvs("HORA_kvs");

    per_testing::FailNextSetValues(1);
    EXPECT_THROW(kvs.SetValue("k", KvsType(1)), std::runtime_error);
    EXPECT_FALSE(kvs.HasKey("k"));
    kvs.SetValue("k", KvsType(1));

    per_testing::FailNextSyncs(1);
    EXPECT_THROW(kvs.SyncToStorage(), std::runtime_error);
    // The injected sync failure writes no file at all.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    kvs.SyncToStorage();

    // The counts include failed calls: three opens, two SetValue calls and two syncs.
    const per_testing::CallCounts calls = per_testing::Calls();
    EXPECT_EQ(calls.opens, 3u);
    EXPECT_EQ(calls.setValues, 2u);
    EXPECT_EQ(calls.syncs, 2u);
}

}  // namespace
