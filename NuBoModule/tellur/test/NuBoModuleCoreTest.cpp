// The NuBo module with a real core: what the core publishes reaches the
// service database, and client writes reach the core and come back as
// publications.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Poco/JSON/Parser.h>

#include "CoreTestHarness.h"
#include "NuBoModuleFakes.h"
#include "TestTimes.h"
#include "hora/CommonDefinitions.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

/// The last write of the object with that id, or an empty pointer.
Poco::SharedPtr<Poco::JSON::Object> lastWrite(const std::vector<StoreCall>& calls, const std::string& id) {
    // Walks the writes from the newest, so the result is the object's current value.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->id == id) return call->object;
    }
    return nullptr;
}

bool hasValue(const std::vector<StoreCall>& calls, const std::string& id, const std::string& key,
              const std::string& value) {
    const auto object = lastWrite(calls, id);
    // A missing or null key counts as no match rather than being converted to text.
    return object && object->has(key) && !object->isNull(key) && object->get(key).toString() == value;
}

class NuBoModuleCoreTest : public ::testing::Test {
protected:
    // The harness is built from options that turn its reset output off; the module is made the
    // core's factory-reset output in the body instead.
    NuBoModuleCoreTest() : harness(withoutResetRecorder()) {
        module = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur&) { return runtime; });
        module->setLogger(logger);
        // Wires both ways: client writes go from the module into the core, and the core publishes
        // times and resets back through the module's out interfaces.
        module->setTimeInInterface(harness.core);
        module->setResettableServiceInterface(harness.core->getResettableServiceInterface());
        harness.core->addTimeOutInterface(module->getTimeOutInterface());
        harness.core->setFactoryResetOutInterface(module->getFactoryResetOutInterface());
    }

    // Stopped by its owner before it goes, as the main module does.
    ~NuBoModuleCoreTest() override { module->stop(); }

    // The module runs before the core becomes available, so the first good time (2024-05-01 10:00)
    // is published through it; SetUp waits until all four objects were written, printing the
    // writes on timeout.
    void SetUp() override {
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->start());
        harness.startAvailable();
        harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
        harness.core->settle();
        ASSERT_TRUE(store->waitUntil([](const std::vector<StoreCall>& calls) {
            return hasValue(calls, CUSTOMER_TIME_ID, "date", "2024-05-01") &&
                   hasValue(calls, UTC_TIME_ID, "date", "2024-05-01") && lastWrite(calls, TIME_SETTINGS_ID) &&
                   lastWrite(calls, FACTORY_RESET_ID);
        })) << ::testing::PrintToString(store->texts());
    }

    ClientWriteResult post(const std::string& service, const std::string& resource, const std::string& id,
                           const std::string& text) {
        const auto posted = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        return module->handleUpdateXObject(service, resource, Poco::UUID(id), posted.get());
    }

    static HarnessOptions withoutResetRecorder() {
        HarnessOptions options;
        options.withResetOut = false;
        return options;
    }

    // The module goes after the core: the core's thread must not be the
    // last owner of the module.
    std::shared_ptr<TestableNuBoModule> module;
    // Built before the body runs, so the core exists when the constructor wires it to the module.
    CoreHarness harness;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<FakeObjectStore> store = std::make_shared<FakeObjectStore>();
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(store);
};

TEST_F(NuBoModuleCoreTest, PublicationsOfTheCoreBecomeObjects) {
    const auto calls = store->calls();
    const auto utc = lastWrite(calls, UTC_TIME_ID);
    // The UTC object carries the delivered hour 10 with offset +00:00.
    EXPECT_EQ("10:00:00.000+00:00", utc->getValue<std::string>("time"));
    EXPECT_EQ("UTC", utc->getValue<std::string>("type"));
    EXPECT_EQ("CustomerTime", lastWrite(calls, CUSTOMER_TIME_ID)->getValue<std::string>("type"));
    EXPECT_EQ("timeSettings", lastWrite(calls, TIME_SETTINGS_ID)->getValue<std::string>("name"));
    EXPECT_EQ("car", lastWrite(calls, FACTORY_RESET_ID)->getValue<std::string>("category"));
    // Each object is created once, whatever the core published before its first good time.
    for (const std::string& id : {CUSTOMER_TIME_ID, UTC_TIME_ID, TIME_SETTINGS_ID, FACTORY_RESET_ID}) {
        int creations = 0;
        // Counts only creations of this id; later publications of it must be updates.
        for (const StoreCall& call : calls) creations += call.create && call.id == id ? 1 : 0;
        EXPECT_EQ(1, creations) << id;
    }
}

// Each accepted write goes through the core and returns as a publication: customer time, settings
// and reset, in turn.
TEST_F(NuBoModuleCoreTest, ClientWritesReachTheCore) {
    EXPECT_EQ(ClientWriteResult::ObjectUpdated,
              post("Time", "times", CUSTOMER_TIME_ID, R"({"date":"2030-06-01","time":"12:00:00.000+00:00"})"));
    EXPECT_TRUE(store->waitUntil([](const std::vector<StoreCall>& calls) {
        return hasValue(calls, CUSTOMER_TIME_ID, "date", "2030-06-01");
    })) << ::testing::PrintToString(store->texts());
    // The harness logger shows that the core took the update from the NUBO source.
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Processing update customer time request from NUBO"));

    EXPECT_EQ(ClientWriteResult::ObjectUpdated,
              post("Time", "timeSettings", TIME_SETTINGS_ID, R"({"timeZoneOffset":60})"));
    EXPECT_TRUE(store->waitUntil([](const std::vector<StoreCall>& calls) {
        return hasValue(calls, TIME_SETTINGS_ID, "timeZoneOffset", "60");
    }));

    EXPECT_EQ(ClientWriteResult::ObjectProcessed,
              post("FactoryReset", "resets", FACTORY_RESET_ID, R"({"isFactoryDefault":true})"));
    EXPECT_TRUE(store->waitUntil([](const std::vector<StoreCall>& calls) {
        const auto reset = lastWrite(calls, FACTORY_RESET_ID);
        // The republished reset has the flag set and a lastReset value, so the core did carry out
        // the reset.
        return reset && reset->getValue<bool>("isFactoryDefault") && reset->has("lastReset");
    })) << ::testing::PrintToString(store->texts());
    // No step of the three writes logged an error in the module.
    EXPECT_EQ(0u, logger->countAtLevel(Level::ERROR));
}

TEST_F(NuBoModuleCoreTest, WritesTheCoreRefuses) {
    struct Case {
        const std::string& id;
        const char* body;
        const char* complaint;
    };
    // The core reads a text it cannot parse as a time of no type, and
    // refuses it as such.
    const char* const notCustomerTime = "Service error exception: Invalid time type received, must be CustomerTime";
    // The UTC id, an unreadable time and an unreadable date all end in the customer-time refusal;
    // the settings id posted to times is refused with type 0.
    const Case cases[] = {
        {UTC_TIME_ID, R"({"date":"2030-06-01","time":"12:00:00.000+00:00"})", notCustomerTime},
        {CUSTOMER_TIME_ID, R"({"date":"2030-06-01","time":"noon"})", notCustomerTime},
        {CUSTOMER_TIME_ID, R"({"date":"June","time":"12:00:00.000+00:00"})", notCustomerTime},
        {TIME_SETTINGS_ID, R"({"date":"2030-06-01"})", "Validation exception: invalid time type received: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        logger->clear();
        EXPECT_EQ(ClientWriteResult::ErrorOnUpdate, post("Time", "times", c.id, c.body));
        EXPECT_EQ(1u, logger->count(Level::ERROR, c.complaint));
        // Exactly one error per refused write, so the refusal is not logged twice.
        EXPECT_EQ(1u, logger->countAtLevel(Level::ERROR));
    }
    // No refused write changed the core's time offsets.
    EXPECT_TRUE(harness.timemaster().offsets().empty());
}

}  // namespace
}  // namespace hora::test
