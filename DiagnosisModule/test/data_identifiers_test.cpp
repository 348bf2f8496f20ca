// The values of the data identifiers 0447, 1186, 1187 and 1188, their
// `Read` and `Cancel` answers and the limits the factory sets.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "DiagTestSupport.h"
#include "ac/com/runtime/testing.h"
#include "ara/log/testing.h"
#include "hora/diag/DiagnosisServiceFactoryImpl.h"
#include "hora/diag/HealthRecordServiceImpl.h"
#include "hora/diag/MeasurementTimezone.h"

namespace hora {
namespace diag {
namespace {

using namespace test;
using Bytes = std::vector<unsigned char>;
using zd::ServiceTimeout;

// Tests how the health-record data identifiers 1186, 1187 and 1188 turn service status sets into
// bytes. Each record is a count byte followed by fixed-size entries written high byte first, 20
// bytes for 1186 and 22 for 1187 and 1188, and it is cut at the maximum length while the count
// still covers the whole set. It also tests the timezone identifier 0447 as nine ASCII characters
// from the state manager's offset, how the coding-assembly flag and `reinitialize` empty these
// values, and the `Read` and `Cancel` answers of the platform wrappers. The remaining tests check
// the limits the factory sets, offer handling on destruction, and `Read` running while another
// thread replaces the status set and the flag.
ServiceTimeoutStatus missing(std::uint16_t count) {
    ServiceTimeoutStatus set;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Distinct service identifiers 0x6000 + i keep each event a separate entry in the set.
        set.setServiceTimeoutStatus(timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 0x6000 + i));
    }
    return set;
}

ServiceErrorStatus erroneous(std::uint16_t count) {
    ServiceErrorStatus set;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The same method 0x6040 with the varying last argument i + 1 keeps each event a separate
        // entry.
        set.setServiceErrorStatus(errorEvent(zd::ServiceErrorStatus::ERROR, 0x6040, i + 1));
    }
    return set;
}

TEST(HealthRecords, EntriesAreWrittenHighByteFirst) {
    MeasurementErrorService did;
    ServiceErrorStatus set;
    auto e = errorEvent(zd::ServiceErrorStatus::ERROR, 0x6040, 0x0003);
    // The kind is not part of the record, so setting it must not change the bytes.
    e.serverIpAddress.kind = 9;  // not written
    e.serverIpAddress.address[0] = 0xFE;
    e.serverIpAddress.address[15] = 0x01;
    e.serverPort = 0x1234;
    set.setServiceErrorStatus(e);
    did.setServiceStatus(set);
    // Count 1, method 0x6040 and 0x0003 high byte first, then the 16 address bytes (0xFE, 14
    // zeros, 0x01), then port 0x12 0x34: 23 bytes, a 22-byte entry.
    Bytes expected = {0x01, 0x60, 0x40, 0x00, 0x03, 0xFE};
    expected.resize(5 + 15, 0);
    expected.insert(expected.end(), {0x01, 0x12, 0x34});
    EXPECT_EQ(did.getMeasurementValue(), expected);

    MeasurementServiceNotAvailableService notAvailable;
    notAvailable.setServiceStatus(missing(1));
    Bytes one = {0x01, 0x60, 0x00};
    // A 1186 entry is 20 bytes: the identifier 0x6000 followed by zeros for an event built with
    // defaults.
    one.resize(21, 0);
    EXPECT_EQ(notAvailable.getMeasurementValue(), one);
}

TEST(HealthRecords, RecordsAreCutAtTheMaximumLengthAndCountTheWholeSet) {
    struct Case {
        std::uint16_t elements;
        // 121 = 1 + 6×20 and 133 = 1 + 6×22, so both limits hold six whole entries.
        std::size_t size1186;  // limit 121, 20-byte entries
        std::size_t size1187;  // limit 133, 22-byte entries
        unsigned char count;
        bool cut;
    };
    const Case cases[] = {
        {0, 1, 1, 0, false},       {1, 21, 23, 1, false},     {6, 121, 133, 6, false},
        {7, 121, 133, 7, true},    {255, 121, 133, 255, true}, {256, 121, 133, 255, true},
        {300, 121, 133, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        auto logger = std::make_shared<hora::test::RecordingLogger>();
        MeasurementServiceNotAvailableService d1186;
        MeasurementErrorService d1187;
        d1186.setLogger(logger);
        d1187.setLogger(logger);
        d1186.setMeasurementVectorMaxLength(121);
        d1187.setMeasurementVectorMaxLength(133);
        d1186.setServiceStatus(missing(c.elements));
        d1187.setServiceStatus(erroneous(c.elements));
        const Bytes v1186 = d1186.getMeasurementValue();
        const Bytes v1187 = d1187.getMeasurementValue();
        EXPECT_EQ(v1186.size(), c.size1186);
        EXPECT_EQ(v1187.size(), c.size1187);
        EXPECT_EQ(v1186.at(0), c.count);
        EXPECT_EQ(v1187.at(0), c.count);
        // Both services log the cut once each, hence two.
        EXPECT_EQ(logger->count(zd::log::LogLevel::ERROR, "ByteArray for missing services too long. Sliced ByteArray!"),
                  c.cut ? 2u : 0u);
    }
}

TEST(HealthRecords, CodingFlagAndReinitializeEmptyTheValue) {
    MeasurementImplausibleService did;
    ServiceImplausibleStatus set;
    set.setServiceImplausibleStatus(implausibleEvent(zd::ServiceImplausibleStatus::IMPLAUSIBLE, 1, 2));
    did.setServiceStatus(set);
    did.setCodingAssembly(false);
    // With the flag cleared the record is only a zero count byte, even though the set has an
    // entry.
    EXPECT_EQ(did.getMeasurementValue(), Bytes{0});
    did.setCodingAssembly(true);
    // 1 count byte plus one 22-byte entry.
    EXPECT_EQ(did.getMeasurementValue().size(), 23u);

    ASSERT_TRUE(did.initialize());
    ASSERT_TRUE(did.start());
    // `reinitialize` succeeds only from the stopped state.
    EXPECT_FALSE(did.reinitialize());  // only from stopped
    ASSERT_TRUE(did.stop());
    did.setCodingAssembly(false);
    EXPECT_TRUE(did.reinitialize());
    // Reinitializing sets the flag back to true and empties the set, so the value is a zero count
    // byte.
    EXPECT_TRUE(did.getCodingAssembly());
    EXPECT_EQ(did.getMeasurementValue(), Bytes{0});
}

TEST(TimezoneValue, NineAsciiBytesOfTheOffsetWithDaylightSaving) {
    struct Case {
        int offset;
        bool dst;
        const char* text;
    };
    const Case cases[] = {
        {60, true, "UTC+02:00"},  {-210, false, "UTC-03:30"}, {0, false, "UTC+00:00"},
        {345, false, "UTC+05:45"}, {-300, true, "UTC-04:00"}, {-60, true, "UTC+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto state = std::make_shared<InMemoryStateManager>();
        state->setTimeSettings(TimeSettingsMode::Manual, c.dst, c.offset);
        state->recalculateDstOffset();  // 60 minutes in manual mode
        MeasurementTimezone did;
        did.setStateManager(state);
        const Bytes value = did.getMeasurementValue();
        EXPECT_EQ(std::string(value.begin(), value.end()), c.text);
    }
}

TEST(TimezoneValue, KeepsItsStateManagerAndIsEmptyWhileNotCoded) {
    auto state = std::make_shared<InMemoryStateManager>();
    state->setTimeSettings(TimeSettingsMode::Manual, false, 120);
    MeasurementTimezone did;
    EXPECT_TRUE(did.getMeasurementValue().empty());  // no state manager yet: nothing, no crash
    did.setStateManager(state);
    try {
        // A null manager throws and the earlier manager stays in place, so the value below still
        // uses the offset of 120.
        did.setStateManager(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "State manager is null!");
    }
    const Bytes value = did.getMeasurementValue();
    EXPECT_EQ(std::string(value.begin(), value.end()), "UTC+02:00");
    did.setCodingAssembly(false);
    EXPECT_TRUE(did.getMeasurementValue().empty());
}

class DataIdentifierServices : public WithRuntime {};

TEST_F(DataIdentifierServices, ReadSplitsCountAndRecordAndCancelAnswers) {
    auto state = std::make_shared<InMemoryStateManager>();
    // -210 minutes without daylight saving shows as UTC-03:30.
    state->setTimeSettings(TimeSettingsMode::Manual, false, -210);
    DiagnosisServiceFactoryImpl factory(state, std::weak_ptr<TimeInInterface>());
    auto timezone = std::dynamic_pointer_cast<MeasurementTimezoneImpl>(factory.createMeasurementTimezone());
    auto notAvailable = std::dynamic_pointer_cast<MeasurementServiceNotAvailableServiceImpl>(
        factory.createMeasurementServiceNotAvailableService());
    ASSERT_TRUE(timezone && notAvailable);
    const krg::services::diag::MetaInfo any = {{"a", "b"}};

    auto zone = timezone->Read(any).get();
    EXPECT_EQ(std::string(zone.dataRecord.begin(), zone.dataRecord.end()), "UTC-03:30");
    EXPECT_THROW(timezone->Cancel({}), std::runtime_error);
    timezone->setCodingAssembly(false);
    // With the flag cleared `Read` answers nine zero bytes, since the fixed-size record cannot be
    // empty.
    EXPECT_EQ(timezone->Read({}).get().dataRecord, (std::array<std::uint8_t, 9>{}));

    auto empty = notAvailable->Read({}).get();
    // The count travels apart from the record, so an empty set reads as count 0 with no record
    // bytes.
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.dataRecord.empty());
    notAvailable->setServiceStatus(missing(7));
    auto seven = notAvailable->Read(any).get();
    EXPECT_EQ(seven.count, 7);
    // Count 7, but the record holds only six 20-byte entries, 120 bytes, the 121-byte limit minus
    // its count byte.
    EXPECT_EQ(seven.dataRecord.size(), 120u);
    EXPECT_EQ(notAvailable->Read({}).get(), seven);  // metaInfo changes nothing
    EXPECT_NO_THROW(notAvailable->Cancel({}).get());
}

TEST_F(DataIdentifierServices, FactoryBuildsDistinctServicesWithTheirLimits) {
    DiagnosisServiceFactoryImpl factory(std::make_shared<InMemoryStateManager>(), std::weak_ptr<TimeInInterface>());
    auto a = factory.createMeasurementErrorService();
    auto b = factory.createMeasurementErrorService();
    // Each call builds a new service object.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getMeasurementVectorMaxLength(), 133);
    EXPECT_EQ(factory.createMeasurementImplausibleService()->getMeasurementVectorMaxLength(), 133);
    EXPECT_EQ(factory.createMeasurementServiceNotAvailableService()->getMeasurementVectorMaxLength(), 121);
    // The factory gives 1187 and 1188 a limit of 133, 1186 a limit of 121 and the timezone a limit
    // of 256.
    EXPECT_EQ(factory.createMeasurementTimezone()->getMeasurementVectorMaxLength(), 256);
    EXPECT_EQ(factory.createDiagnosticMonitorServiceNotAvailableService()->getMonitorId(), 0x829701u);
    EXPECT_EQ(factory.createDiagnosticDataDistributionService()->getServiceId(), 0x8001);
}

// Destruction withdraws no offer by name: a service that was stopped writes
// one stop record in all, and one that never offered leaves the offer that
// another object holds for the same identifier and instance alone.
TEST_F(DataIdentifierServices, DestructionLeavesOtherOffersAndWritesNoSecondStopRecord) {
    DiagnosisServiceFactoryImpl factory(std::make_shared<InMemoryStateManager>(), std::weak_ptr<TimeInInterface>());
    struct Case {
        std::string service;
        std::function<std::shared_ptr<zd::hexo::diagnosis::DiagnosisService>()> make;
    };
    const Case cases[] = {
        {krg::services::diag::d_1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::service_name,
         [&] { return factory.createMeasurementErrorService(); }},
        {krg::services::diag::d_0447::DataIdentifier_Timezone::service_name,
         [&] { return factory.createMeasurementTimezone(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // The verbose threshold makes the runtime's ACOM records reach the capture.
        ara::log::testing::ScopedThreshold verbose(ara::log::LogLevel::kVerbose);
        ara::log::testing::LogCapture capture;
        auto offering = c.make();
        ASSERT_TRUE(offering->initialize());
        ASSERT_TRUE(offering->start());
        // A second object for the same identifier and instance that is destroyed without offering
        // must not end the first one's offer.
        c.make().reset();  // never offered

        ac::com::runtime::testing::Test_consumer consumer(c.service, "1");
        // The offer of `offering` is still visible after the second object was destroyed.
        EXPECT_TRUE(consumer.wait_available(std::chrono::seconds(1)));
        ASSERT_TRUE(offering->stop());
        offering.reset();
        std::size_t stopRecords = 0;
        for (const std::string& text : capture.texts("ACOM")) {
            // Counts records that both stop an offer and name this service.
            if (text.find("\"Stop_offer_service\"") != std::string::npos && text.find(c.service) != std::string::npos) {
                ++stopRecords;
            }
        }
        // `stop` wrote one record and the destruction after it none.
        EXPECT_EQ(stopRecords, 1u);
    }
}

// A `Read` on a platform thread sees the old or the new set whole, and the
// coding-assembly flag may change meanwhile.
TEST_F(DataIdentifierServices, ReadsRunBesideHandOversAndFlagChanges) {
    MeasurementErrorServiceImpl did(eb::com::runtime::Instance_id("1"),
                                    ac::com::cpp_binding::Method_call_processing_mode::event);
    did.setMeasurementVectorMaxLength(133);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const auto out = did.Read({}).get();
            // Each 1187 entry is 22 bytes, so a whole set gives a multiple of 22 and, below the
            // limit of 133, at most six entries.
            const std::size_t entries = out.dataRecord.size() / 22;
            // A torn read would show a size that is not a multiple of 22, or a nonzero count whose
            // entries differ from min(count, 6).
            if (out.dataRecord.size() % 22 != 0 || (out.count != 0 && entries != std::min<std::size_t>(out.count, 6))) {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Set sizes 0 to 8 cover empty, within the limit and cut; every third step clears the
        // flag.
        did.setServiceStatus(erroneous(static_cast<std::uint16_t>(i % 9)));
        did.setCodingAssembly(i % 3 != 0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace diag
}  // namespace hora
