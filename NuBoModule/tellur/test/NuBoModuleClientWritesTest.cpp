// What NuBo clients post to the module's objects, and what reaches the core.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <Poco/JSON/Parser.h>
#include <Poco/UUID.h>

#include "NuBoModuleFakes.h"
#include "RecordingLogger.h"
#include "hora/CommonDefinitions.h"
#include "hora/ValidationException.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

// Parses the test's JSON text into an object; every body posted in these tests is a JSON object at
// its top level.
Poco::JSON::Object::Ptr body(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

class NuBoClientWritesTest : public ::testing::Test {
protected:
    NuBoClientWritesTest() {
        // The factory reads the fixture's runtime when the module calls it; default member
        // initializers have already run, so it is set by then.
        module = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur&) { return runtime; });
        // The logger is set before initialize so that its records are caught, then cleared so each
        // test starts with no records.
        module->setLogger(logger);
        module->setTimeInInterface(core);
        module->setResettableServiceInterface(core);
        EXPECT_TRUE(module->initialize());
        logger->clear();
    }
    // Stops the module before the fixture's fakes go, whatever state the test left it in.
    ~NuBoClientWritesTest() override { module->stop(); }

    ClientWriteResult post(const std::string& service, const std::string& resource, const std::string& id,
                           const std::string& text) {
        // The parsed object is owned here and outlives the call, which gets only a raw pointer to
        // it.
        const auto posted = body(text);
        return module->handleUpdateXObject(service, resource, Poco::UUID(id), posted.get());
    }

    /// The error and warning lines, which say why a write failed.
    std::vector<std::string> complaints() const {
        std::vector<std::string> out;
        // Keeps the records in logged order, so a test can expect the first and last complaint of
        // a failed write.
        for (const auto& record : logger->records()) {
            if (record.first == Level::ERROR || record.first == Level::WARN) out.push_back(record.second);
        }
        return out;
    }

    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    // One fake serves as both the time input and the resettable service, so time requests,
    // settings requests and resets are all counted on it.
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<FakeObjectStore> store = std::make_shared<FakeObjectStore>();
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(store);
    std::shared_ptr<TestableNuBoModule> module;
};

// The first two posts reach the core as customer times, with or without a date; a UTC post reaches
// the core and is refused there; a post of the settings id to times, or a null date, is refused by
// the module and never reaches the core.
TEST_F(NuBoClientWritesTest, CustomerTimePosts) {
    struct Case {
        // References the shared id constants, which outlive the case array.
        const std::string& id;
        const char* body;
        ClientWriteResult expect;
        std::optional<TimeType> expectType;
        const char* complaint;
    };
    const Case cases[] = {
        {CUSTOMER_TIME_ID, R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})", ClientWriteResult::ObjectUpdated,
         TimeType::CustomerTime, nullptr},
        {CUSTOMER_TIME_ID, R"({"time":"12:00:00.000+01:00"})", ClientWriteResult::ObjectUpdated,
         TimeType::CustomerTime, nullptr},
        {UTC_TIME_ID, R"({"date":"2024-03-01","time":"12:00:00.000+00:00"})", ClientWriteResult::ErrorOnUpdate,
         TimeType::UTC, "Service error exception: Invalid time type received, must be CustomerTime"},
        {TIME_SETTINGS_ID, R"({"time":"12:00:00.000+00:00"})", ClientWriteResult::ErrorOnUpdate, std::nullopt,
         "Validation exception: invalid time type received: 0"},
        {CUSTOMER_TIME_ID, R"({"date":null})", ClientWriteResult::ErrorOnUpdate, std::nullopt,
         "Service error exception: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        logger->clear();
        // Only the time requests are cleared, so sources keeps growing and the check below reads
        // its last entry.
        core->timeRequests.clear();
        EXPECT_EQ(c.expect, post("Time", "times", c.id, c.body));
        // Every post, accepted or refused, logs exactly one INFO line on receipt.
        EXPECT_EQ(1u, logger->count(Level::INFO, "Received Time times request..."));
        if (c.expectType) {
            ASSERT_EQ(1u, core->timeRequests.size());
            // For the UTC case the request is recorded with type UTC before FakeCore throws, so it
            // appears here though the write failed.
            EXPECT_EQ(c.expectType, core->timeRequests.front().type);
            EXPECT_EQ(InputInterfaceType::NUBO, core->sources.back());
        } else {
            EXPECT_TRUE(core->timeRequests.empty());
        }
        const auto lines = complaints();
        if (c.complaint) {
            ASSERT_EQ(1u, lines.size());
            // A position of 0 means the line starts with the complaint; for the null date only the
            // prefix is checked, since the text after it comes from elsewhere.
            EXPECT_EQ(0u, lines.front().find(c.complaint)) << lines.front();
            // The complaint must be logged at ERROR, not only as a warning.
            EXPECT_EQ(1u, logger->count(Level::ERROR, c.complaint));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Each settings post fills only the fields its body holds; the others stay empty in the request
// the core receives, e.g. an offset of 60 alone leaves mode and DST empty.
TEST_F(NuBoClientWritesTest, TimeSettingsPostsReachTheCore) {
    struct Case {
        const char* body;
        std::optional<TimeSettingsMode> expectMode;
        std::optional<bool> expectDst;
        std::optional<int32_t> expectOffset;
    };
    const Case cases[] = {
        {R"({"timeZoneOffset":60})", std::nullopt, std::nullopt, 60},
        {R"({"timeMode":"Manual","dstActive":false})", TimeSettingsMode::Manual, false, std::nullopt},
        {R"({"timeMode":"Automatic"})", TimeSettingsMode::Automatic, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        core->settingsRequests.clear();
        // Settings posts answer ObjectUpdated, not ObjectProcessed as a reset does.
        EXPECT_EQ(ClientWriteResult::ObjectUpdated, post("Time", "timeSettings", TIME_SETTINGS_ID, c.body));
        ASSERT_EQ(1u, core->settingsRequests.size());
        const auto& request = core->settingsRequests.front();
        EXPECT_EQ(TIME_SETTINGS_ID, request.id);
        EXPECT_EQ(c.expectMode, request.mode);
        EXPECT_EQ(c.expectDst, request.dstActive);
        EXPECT_EQ(c.expectOffset, request.timeZoneOffset);
        EXPECT_EQ(InputInterfaceType::NUBO, core->sources.back());
    }
    // The fixture's logger is not cleared inside this loop, so this checks that none of the three
    // posts complained.
    EXPECT_TRUE(complaints().empty());
}

TEST_F(NuBoClientWritesTest, AppliedSettingsArePublishedAgain) {
    // The core changes the request: the object shows what it applied.
    core->appliedSettings = {TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, true, 45};
    // The object is published again on the module thread, so the module must be running and the
    // test waits for the write below.
    ASSERT_TRUE(module->start());
    EXPECT_EQ(ClientWriteResult::ObjectUpdated,
              post("Time", "timeSettings", TIME_SETTINGS_ID, R"({"timeZoneOffset":60})"));
    ASSERT_TRUE(store->waitForCalls(1));
    const auto calls = store->calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("timeSettings", calls.front().resource);
    // The store gets the core's applied 45 and DST true, not the posted 60: the object shows what
    // the core returned.
    EXPECT_EQ(45, calls.front().object->getValue<int>("timeZoneOffset"));
    EXPECT_TRUE(calls.front().object->getValue<bool>("dstActive"));
}

// Only isFactoryDefault true triggers a reset and answers ObjectProcessed; extra fields such as
// category are accepted, and false or a missing flag give the same validation complaint.
TEST_F(NuBoClientWritesTest, FactoryResetPosts) {
    struct Case {
        const char* body;
        ClientWriteResult expect;
        int expectResets;
        const char* complaint;
    };
    const Case cases[] = {
        {R"({"isFactoryDefault":true})", ClientWriteResult::ObjectProcessed, 1, nullptr},
        {R"({"isFactoryDefault":true,"category":"navigation","restrictionReason":"speed"})",
         ClientWriteResult::ObjectProcessed, 1, nullptr},
        {R"({"isFactoryDefault":false})", ClientWriteResult::ErrorOnUpdate, 0,
         "Validation exception: invalid value received for isFactoryDefault: needs to be true"},
        {R"({})", ClientWriteResult::ErrorOnUpdate, 0,
         "Validation exception: invalid value received for isFactoryDefault: needs to be true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        logger->clear();
        // Reset count and log are cleared per case, so expectResets counts this post alone.
        core->factoryResets = 0;
        EXPECT_EQ(c.expect, post("FactoryReset", "resets", FACTORY_RESET_ID, c.body));
        EXPECT_EQ(c.expectResets, core->factoryResets);
        const auto lines = complaints();
        if (c.complaint) {
            EXPECT_EQ(std::vector<std::string>{c.complaint}, lines);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // A reset request that carries no values is refused, not read.
    logger->clear();
    // The null pointer stands for a post with no body at all.
    EXPECT_EQ(ClientWriteResult::ErrorOnUpdate,
              module->handleUpdateXObject("FactoryReset", "resets", Poco::UUID(FACTORY_RESET_ID), nullptr));
    EXPECT_EQ(std::vector<std::string>{"Service error exception: No factory reset values received"}, complaints());
}

// Each case arranges one failure; the module turns expired interfaces and a logic_error into
// service errors carrying their message, and a ValidationException into a validation complaint.
TEST_F(NuBoClientWritesTest, CoreGoneBusyOrRefusing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* service;
        const char* resource;
        const std::string& id;
        const char* body;
        const char* complaint;
    };
    // An empty weak pointer behaves as an interface whose owner has gone.
    auto timeInGone = [this] { module->setTimeInInterface(std::weak_ptr<TimeInInterface>()); };
    auto resettableGone = [this] { module->setResettableServiceInterface(std::weak_ptr<ResettableService>()); };
    // FakeCore calls failure after recording the request and before its own type check, so this
    // throw replaces any other outcome.
    auto busy = [this] { core->failure = [] { throw std::logic_error("Too many open requests."); }; };
    auto refusing = [this] { core->failure = [] { throw ValidationException("Invalid date-time format"); }; };
    const Case cases[] = {
        {"time-in gone, time", timeInGone, "Time", "times", CUSTOMER_TIME_ID,
         R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})",
         "Service error exception: TimeInInterface has expired"},
        {"time-in gone, settings", timeInGone, "Time", "timeSettings", TIME_SETTINGS_ID, R"({"dstActive":true})",
         "Service error exception: TimeInInterface has expired"},
        {"reset gone", resettableGone, "FactoryReset", "resets", FACTORY_RESET_ID, R"({"isFactoryDefault":true})",
         "Service error exception: ResettableService has expired"},
        {"core busy, time", busy, "Time", "times", CUSTOMER_TIME_ID,
         R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})", "Service error exception: Too many open requests."},
        {"core busy, settings", busy, "Time", "timeSettings", TIME_SETTINGS_ID, R"({"timeZoneOffset":0})",
         "Service error exception: Too many open requests."},
        {"core refuses the value", refusing, "Time", "times", CUSTOMER_TIME_ID, R"({"time":"25:00:00.000Z"})",
         "Validation exception: Invalid date-time format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's arrange persists, so both interfaces and the failure are reset
        // before each case.
        module->setTimeInInterface(core);
        module->setResettableServiceInterface(core);
        core->failure = nullptr;
        logger->clear();
        c.arrange();
        EXPECT_EQ(ClientWriteResult::ErrorOnUpdate, post(c.service, c.resource, c.id, c.body));
        EXPECT_EQ(std::vector<std::string>{c.complaint}, complaints());
    }
    // The reset-gone case must not have reset anything through a stale interface.
    EXPECT_EQ(0, core->factoryResets);
}

// Mode names are matched case by case ("Automatic" is accepted above, "automatic" is not); an
// offset that is no integer fails in the database's own reading first; unknown services or
// resources are warned about, naming only the resource.
TEST_F(NuBoClientWritesTest, RefusedSettingsAndUnknownTargets) {
    struct Case {
        const char* service;
        const char* resource;
        const char* body;
        Level level;
        const char* complaint;
        // The record of the database's own reading, which refuses a text
        // that is no integer here as it does when it checks a post.
        const char* databaseRecord = nullptr;
    };
    const Case cases[] = {
        {"Time", "timeSettings", R"({"timeMode":"automatic"})", Level::ERROR,
         "Validation exception: unknown settings mode received: automatic"},
        {"Time", "timeSettings", R"({"timeZoneOffset":"east"})", Level::ERROR, "Service error exception: ",
         "Attribute::setValue trying to set 64bit integer type failed converting: parsing failed"},
        {"Time", "other", R"({})", Level::WARN, "Received unknown update request: other"},
        {"Other", "times", R"({})", Level::WARN, "Received unknown update request: times"},
        {"FactoryReset", "times", R"({"isFactoryDefault":true})", Level::WARN,
         "Received unknown update request: times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        logger->clear();
        // Every case posts the settings id, so unknown targets are refused by service and resource
        // alone.
        EXPECT_EQ(ClientWriteResult::ErrorOnUpdate, post(c.service, c.resource, TIME_SETTINGS_ID, c.body));
        const auto lines = complaints();
        // A failed conversion logs two lines: the database's record first, then the module's
        // service error.
        ASSERT_EQ(c.databaseRecord ? 2u : 1u, lines.size());
        EXPECT_EQ(1u, logger->count(c.level, c.complaint)) << lines.back();
        if (c.databaseRecord) {
            EXPECT_EQ(1u, logger->count(Level::ERROR, c.databaseRecord)) << lines.front();
        }
    }
    // None of the refused posts reached the core.
    EXPECT_TRUE(core->settingsRequests.empty());
    EXPECT_EQ(0, core->factoryResets);
}

TEST_F(NuBoClientWritesTest, ClientsNeitherCreateNorDelete) {
    // Creation is refused without a log record.
    EXPECT_EQ(ClientWriteResult::ErrorOnUpdate, module->handleCreatedXObject());
    EXPECT_TRUE(logger->records().empty());
    // Each deletion request or notification is refused and logged once as a warning.
    EXPECT_FALSE(module->handleDeleteXObjectRequested("Time", "times"));
    module->handleDeleteXObjectSuccessful("Time", "timeSettings");
    EXPECT_FALSE(module->handleDeleteAttributesRequested("FactoryReset", "resets"));
    module->handleDeleteAttributesSuccessful("Time", "times");
    EXPECT_EQ((std::vector<std::string>{
                  "Received client-side XObject deletion request for: Time/times. Not allowed by schema!",
                  "Received client-side XObject deletion notification for: Time/timeSettings. Not allowed by schema!",
                  "Received client-side XObjectAttribute deletion request for: FactoryReset/resets. Not allowed by "
                  "schema!",
                  "Received client-side XObjectAttribute deletion notification for: Time/times. Not allowed by "
                  "schema!"}),
              complaints());
    // All four complaints are warnings, none an error.
    EXPECT_EQ(4u, logger->countAtLevel(Level::WARN));
}

}  // namespace
}  // namespace hora::test
