// The status sets' add and remove rules and the printed form of the messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiagTestSupport.h"
#include "hora/diag/DiagnosisMessages.h"
#include "hora/diag/ServiceStatusSets.h"

namespace hora {
namespace diag {
namespace {

using namespace test;
using ES = zd::ServiceErrorStatus;
using IS = zd::ServiceImplausibleStatus;
using zd::ServiceTimeout;

// The identifiers come back in entry order, so comparisons check order as well as contents.
std::vector<std::uint16_t> ids(const ServiceTimeoutStatus& set) {
    std::vector<std::uint16_t> out;
    for (const auto& e : set.getEntries()) out.push_back(e.serviceId);
    return out;
}

// Only the two timeout values add a service. SERVICE_AVAILABLE, NO_INFORMATION and the unnamed
// value 7 remove it. The result is true only when the set changed: a second timeout for service 1
// changes nothing. Removal keeps the order of the rest, so dropping 2 from {1, 2, 3} leaves {1,
// 3}.
TEST(StatusSets, TimeoutEventsAddAndRemoveMissingServices) {
    struct Step {
        ServiceTimeout timeout;
        std::uint16_t service;
        bool changed;
        std::vector<std::uint16_t> after;
    };
    const Step steps[] = {
        {ServiceTimeout::NO_INFORMATION, 1, false, {}},
        {ServiceTimeout::SERVICE_AVAILABLE, 1, false, {}},
        {ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 1, true, {1}},
        {ServiceTimeout::GENERAL_SERVICE_TIMEOUT, 1, false, {1}},
        {ServiceTimeout::GENERAL_SERVICE_TIMEOUT, 2, true, {1, 2}},
        {ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 3, true, {1, 2, 3}},
        {ServiceTimeout::SERVICE_AVAILABLE, 2, true, {1, 3}},
        {static_cast<ServiceTimeout>(7), 1, true, {3}},
        {ServiceTimeout::NO_INFORMATION, 3, true, {}},
    };
    ServiceTimeoutStatus set;
    for (const Step& s : steps) {
        // The trace prints the number because 7 has no name.
        SCOPED_TRACE(std::to_string(static_cast<int>(s.timeout)) + " for " + std::to_string(s.service));
        EXPECT_EQ(set.setServiceTimeoutStatus(timeoutEvent(s.timeout, s.service)), s.changed);
        EXPECT_EQ(ids(set), s.after);
        EXPECT_EQ(set.getMissingServicesCount(), s.after.size());
    }
}

// A later event for a service already present does not replace its entry. Timeout and server port
// stay those of the first event.
TEST(StatusSets, AnEntryKeepsItsFirstEventAndTheSetHasNoLimit) {
    ServiceTimeoutStatus set;
    auto first = timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 7);
    first.serverPort = 1;
    auto second = timeoutEvent(ServiceTimeout::GENERAL_SERVICE_TIMEOUT, 7);
    second.serverPort = 2;
    set.setServiceTimeoutStatus(first);
    set.setServiceTimeoutStatus(second);
    EXPECT_EQ(set.getEntries().at(0).timeout, ServiceTimeout::INITIAL_SERVICE_TIMEOUT);
    EXPECT_EQ(set.getEntries().at(0).serverPort, 1);
    // Identifiers 100 to 150 are 51 services, which with service 7 makes 52 entries.
    for (std::uint16_t id = 100; id < 151; ++id) set.setServiceTimeoutStatus(timeoutEvent(ServiceTimeout::GENERAL_SERVICE_TIMEOUT, id));
    EXPECT_EQ(set.getMissingServicesCount(), 52u);
    // `clear` reports true only when it removed something, so a second call on the empty set gives
    // false.
    EXPECT_TRUE(set.clear());
    EXPECT_FALSE(set.clear());
}

// Entries are keyed by service and method. Trace: NO_ERROR for an absent pair changes nothing.
// ERROR adds (0x6040,1), (0x6040,2) and (0x6065,1), and a repeat of (0x6040,2) changes nothing.
// INITIAL_NO_INFORMATION removes (0x6040,1), leaving 2 entries in insertion order.
TEST(StatusSets, MethodEventsAreKeyedByServiceAndMethod) {
    ServiceErrorStatus errors;
    EXPECT_FALSE(errors.setServiceErrorStatus(errorEvent(ES::NO_ERROR, 0x6040, 1)));
    EXPECT_TRUE(errors.setServiceErrorStatus(errorEvent(ES::ERROR, 0x6040, 1)));
    EXPECT_TRUE(errors.setServiceErrorStatus(errorEvent(ES::ERROR, 0x6040, 2)));
    EXPECT_FALSE(errors.setServiceErrorStatus(errorEvent(ES::ERROR, 0x6040, 2)));
    EXPECT_TRUE(errors.setServiceErrorStatus(errorEvent(ES::ERROR, 0x6065, 1)));
    EXPECT_TRUE(errors.setServiceErrorStatus(errorEvent(ES::INITIAL_NO_INFORMATION, 0x6040, 1)));
    ASSERT_EQ(errors.getErrorServiceMethodsCount(), 2u);
    EXPECT_EQ(errors.getEntries()[0].methodId, 2);
    EXPECT_EQ(errors.getEntries()[1].serviceId, 0x6065);

    // NO_INFORMATION for the absent pair (1,3) changes nothing, and NOT_IMPLAUSIBLE removes (1,2),
    // emptying the set.
    ServiceImplausibleStatus implausible;
    EXPECT_TRUE(implausible.setServiceImplausibleStatus(implausibleEvent(IS::IMPLAUSIBLE, 1, 2)));
    EXPECT_FALSE(implausible.setServiceImplausibleStatus(implausibleEvent(IS::NO_INFORMATION, 1, 3)));
    EXPECT_TRUE(implausible.setServiceImplausibleStatus(implausibleEvent(IS::NOT_IMPLAUSIBLE, 1, 2)));
    EXPECT_EQ(implausible.getImplausibleServiceMethodsCount(), 0u);
}

// The stream has its own block, so it has ended before the text of the first record is read.
std::string printed(const zd::MessageCommon& message) {
    hora::test::RecordingLogger logger;
    {
        zd::log::LogStream stream(&logger, zd::log::LogLevel::INFO);
        message.print(stream);
    }
    return logger.records().at(0).second;
}

// Only the message given a transaction id prints it; the others print INVALID_ID. The service id
// prints as four hex digits in the timeout event but in decimal in the error event (0x0A2C is
// 2604). A status outside the names prints as its number (9), and the coded flag prints as 0.
TEST(DiagnosisMessages, PrintThemselves) {
    ServiceTimeoutMessage timeout(timeoutEvent(ServiceTimeout::GENERAL_SERVICE_TIMEOUT, 0x0A2C));
    timeout.setTransactionId(17);
    EXPECT_EQ(printed(timeout),
              "Message(type=SERVICE_TIMEOUT id=17 event=(timeout=GENERAL_SERVICE_TIMEOUT serviceId=0a2c))");
    EXPECT_EQ(printed(ServiceErrorMessage(errorEvent(ES::ERROR, 0x0A2C, 3))),
              "Message(type=SERVICE_ERROR id=INVALID_ID event=(status=ERROR serviceId=2604 methodId=3))");
    EXPECT_EQ(printed(ServiceImplausibleMessage(implausibleEvent(static_cast<IS>(9), 1, 2))),
              "Message(type=SERVICE_IMPLAUSIBLE id=INVALID_ID event=(status=9 serviceId=1 methodId=2))");
    EXPECT_EQ(printed(CodedAssemblyMessage(false)), "Message(type=CODED_ASSEMBLY_CHANGED id=INVALID_ID swcCoded=0)");
}

}  // namespace
}  // namespace diag
}  // namespace hora
