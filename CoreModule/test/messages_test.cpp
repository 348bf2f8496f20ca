/*
 * Tests the log text and accessors of core messages and of the time publish event. printed runs a
 * print callback against a recording logger and returns the first record's text. Every expected
 * string therefore pins the exact format: absent optionals print "?", containers print as "{
 * index:value }", and enums print as names or, when unknown, as numbers. Further tests check the
 * message type, resource, transaction id, priority and payload accessors.
 */
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "hora/CoreMessages.h"
#include "hora/ServiceTimePublishEvent.h"

namespace hora {
namespace {

// Any callable that takes a LogStream can be passed. This lets one helper cover messages, single
// elements and plain enum values.
template <typename Printable>
std::string printed(const Printable& printable) {
    test::RecordingLogger logger;
    {
        zd::log::LogStream stream(&logger, zd::log::LogLevel::INFO);
        printable(stream);
    }
    // at(0) throws std::out_of_range when nothing was logged, so a print that writes no record
    // fails the test instead of reading past the end.
    return logger.records().at(0).second;
}

template <typename T>
std::string printMessage(const T& message) {
    return printed([&](zd::log::LogStream& s) { message.print(s); });
}

TEST(CoreMessagesTest, ReceivedTimesPrintEveryElementWithItsIndex) {
    TimemasterSynch_Time onlyType;
    onlyType.type = 1;
    // The eleven values fill the members in declaration order, so element 1 prints every member,
    // while element 0 prints "?" for all members except type.
    TimemasterSynch_Time full{2u, 7u, 2024u, 3u, 5u, 7u, 8u, 9u, 1u, 10u, 11u};
    ServiceResourceReceivedDataMessage<TimemasterSynch_Time> message(
        HORAServiceResource::TIMES, std::make_shared<std::vector<TimemasterSynch_Time>>(
                                        std::vector<TimemasterSynch_Time>{onlyType, full}));
    // Without this call the id prints as INVALID_ID, as the later tests show.
    message.setTransactionId(17);
    EXPECT_EQ(message.getType(), MessageTypeCore::SERVICE_DATA_RECEIVED_EVENT);
    EXPECT_EQ(printMessage(message),
              "Message(type=SERVICE_DATA_RECEIVED_EVENT id=17 resource=TIMES data={ "
              "0: (type=1 sequenceNr=? year=? month=? day=? hour=? minute=? second=? quality=? pltOffsetSeconds=? "
              "pltOffsetNanoSeconds=?) "
              "1: (type=2 sequenceNr=7 year=2024 month=3 day=5 hour=7 minute=8 second=9 quality=1 "
              "pltOffsetSeconds=10 pltOffsetNanoSeconds=11) })");
}

TEST(CoreMessagesTest, ElementTexts) {
    TimemasterSynch_Standbytime standby;
    standby.seconds = 100;
    TimemasterSynch_AtRequest request;
    request.elementId = 1;
    request.challenge = "abc";
    request.minimumTime = "";
    VerifyAuthenticTime_AtResponse answer;
    answer.kapsPackage = std::vector<unsigned char>{'a', 'b'};
    Rtd2_TimezoneInformation info;
    std::array<uint8_t, 16> id{};
    id[15] = 255;
    info.id = id;
    Rtd2_TimezoneInformationStruct inner;
    inner.type = Rtd2_TimezoneInformationType{};
    inner.timezoneST = Rtd2_Timezone{-3, 30, 2024, 11, 3, 2, 0};
    inner.timezoneDSTactive = true;
    info.timezoneInformation = inner;
    Rtd2_TimezoneInformation empty;

    // Wraps printElement, the overload for one element, so each record type can be checked apart
    // from a message.
    const auto text = [](const auto& element) {
        return printed([&](zd::log::LogStream& s) { printElement(s, element); });
    };
    EXPECT_EQ(text(standby), " (elementId=? seconds=100 vehicleOffTime=?)");
    // A present empty minimumTime prints nothing after "=", whereas an absent rtcTime prints "?".
    EXPECT_EQ(text(request), " (elementId=1 challenge=abc rtcTime=? minimumTime=)");
    // Byte vectors print each byte as a number with its index: 'a' is 97 and 'b' is 98.
    EXPECT_EQ(text(answer), " (elementId=? kapsPackage={ 0:97 1:98 })");
    // An unsigned char element prints as a number, not as a character.
    EXPECT_EQ(text(static_cast<unsigned char>(200)), "200");
    EXPECT_EQ(text(empty), " (id=? timezoneInformation=?)");
    // Nested records print inside " (...)". Inside type, which is present, the absent
    // timezoneInformationType and timezoneDST print "?", and the bool prints as 1.
    EXPECT_EQ(text(info),
              " (id={ 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0 14:0 15:255 }"
              " timezoneInformation= (type= (timezoneInformationType=? timezoneST= (timezoneOffsetUtcHours=-3 "
              "timezoneOffsetUtcMinutes=30 year=2024 monthOfYear=11 dayOfMonth=3 hourOfDay=2 minuteOfHour=0) timezoneDST=? "
              "timezoneDSTactive=1))");
    // Two more nesting levels: a present inner type prints its value 4, while an absent type
    // prints "?" before timezoneST.
    inner.type = Rtd2_TimezoneInformationType{4};
    info.timezoneInformation = inner;
    EXPECT_NE(text(info).find("(type= (timezoneInformationType=4 timezoneST="), std::string::npos);
    inner.type.reset();
    info.timezoneInformation = inner;
    EXPECT_NE(text(info).find("(type=? timezoneST="), std::string::npos);
}

TEST(CoreMessagesTest, EmptyAndMissingDataPrintNoElements) {
    ServiceResourceReceivedDataMessage<unsigned char> empty(HORAServiceResource::CERTIFICATE,
                                                            std::make_shared<std::vector<unsigned char>>());
    // An empty vector prints "data={ }", and an unset transaction id prints INVALID_ID.
    EXPECT_EQ(printMessage(empty),
              "Message(type=SERVICE_DATA_RECEIVED_EVENT id=INVALID_ID resource=CERTIFICATE data={ })");
    // Passing nullptr as data still gives a non-null, empty vector from getData, so callers need
    // no null check.
    ServiceResourceReceivedDataMessage<TimemasterSynch_Standbytime> missing(HORAServiceResource::STANDBY_TIME,
                                                                            nullptr);
    ASSERT_NE(missing.getData(), nullptr);
    EXPECT_TRUE(missing.getData()->empty());
}

TEST(CoreMessagesTest, TypesPrioritiesAndPlainPrints) {
    ServiceResourcePublishEventMessage publish(OutputObjectType::TIME_SETTINGS, InputInterfaceType::NUBO);
    // This message's type prints as the number 7, not as a name, and it carries only type and id.
    EXPECT_EQ(printMessage(publish), "Message(type=7 id=INVALID_ID)");
    EXPECT_EQ(publish.getOutputObjectType(), OutputObjectType::TIME_SETTINGS);
    EXPECT_EQ(publish.getInputInterfaceType(), InputInterfaceType::NUBO);
    EXPECT_EQ(publish.getPriority(), zd::MessagePriority::NORMAL);

    // The second constructor argument is returned by getObjectId.
    ServiceResourceErrorDebounceTimeoutMessage debounce(HORAServiceResource::TIMES, 2);
    debounce.setTransactionId(3);
    EXPECT_EQ(printMessage(debounce), "Message(type=SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT id=3)");
    EXPECT_EQ(debounce.getObjectId(), 2u);
    EXPECT_EQ(debounce.getResourceId(), HORAServiceResource::TIMES);

    ServiceResourceSentMessage sent(HORAServiceResource::VAT_AT_REQUEST);
    EXPECT_EQ(printMessage(sent), "Message(type=SERVICE_DATA_SENT_EVENT id=INVALID_ID)");

    // Streams the enum alone to check its name table.
    const auto resource = [](HORAServiceResource r) {
        return printed([&](zd::log::LogStream& s) { s << r; });
    };
    EXPECT_EQ(resource(HORAServiceResource::VAT_AT_RESPONSE), "VAT_AT_RESPONSE");
    EXPECT_EQ(resource(HORAServiceResource::UNKNOWN), "UNKNOWN");
    // A value without a name prints as its number.
    EXPECT_EQ(resource(static_cast<HORAServiceResource>(11)), "11");
}

// The constructor overload sets the resource id: a DST change gives NEXT_DSTCHANGE, an offset
// gives CUSTOMER_OFFSET and an answer gives TS_AT_RESPONSE. The two records not passed in compare
// equal to default-built ones.
TEST(CoreMessagesTest, OutputMessageCarriesOneRecord) {
    TimemasterSynch_NextDstChange change{1u, 2024, 10, 27, 3, 0, 0, -60};
    TimemasterSynchOutputMessage fromChange(change);
    EXPECT_EQ(fromChange.getResourceId(), HORAServiceResource::NEXT_DSTCHANGE);
    EXPECT_EQ(fromChange.getType(), MessageTypeCore::SERVICE_DATA_SENT_EVENT);
    EXPECT_EQ(fromChange.getDstChange(), change);
    EXPECT_EQ(fromChange.getOffset(), TimemasterSynch_CustomerTimeOffset{});
    EXPECT_EQ(fromChange.getAtResponse(), TimemasterSynch_AtResponse{});

    TimemasterSynch_CustomerTimeOffset offset;
    offset.offset = -5;  // other members absent stay absent
    TimemasterSynchOutputMessage fromOffset(offset);
    EXPECT_EQ(fromOffset.getResourceId(), HORAServiceResource::CUSTOMER_OFFSET);
    EXPECT_EQ(fromOffset.getOffset(), offset);
    EXPECT_FALSE(fromOffset.getOffset().elementId.has_value());

    TimemasterSynchOutputMessage fromAnswer(TimemasterSynch_AtResponse{1u, std::string("c"), std::string("t")});
    EXPECT_EQ(fromAnswer.getResourceId(), HORAServiceResource::TS_AT_RESPONSE);
    EXPECT_EQ(fromAnswer.getAtResponse().timestamp, "t");
}

TEST(ServiceTimePublishEventTest, CarriesOnlyTheNamedMember) {
    auto times = std::make_shared<std::vector<HORA_DT_time_struct>>(2);
    // The times constructor keeps the given shared pointer and the standby and vehicle-off values;
    // the settings pointer stays null.
    ServiceTimePublishEvent timesEvent(times, {129600}, {4095}, MessageTypeServiceTimeOutput::PUBLISH_TIMES);
    EXPECT_EQ(timesEvent.getTimes(), times);
    EXPECT_EQ(timesEvent.getLastKnownStandByTime().standbyTime, 129600u);
    EXPECT_EQ(timesEvent.getLastKnownVehicleOffTime().vehicleOffTime, 4095u);
    EXPECT_EQ(timesEvent.getTimeSettings(), nullptr);
    EXPECT_EQ(printMessage(timesEvent), "Message(type=PUBLISH TIMES id=INVALID_ID)");

    // A settings event leaves the times pointer null and the standby value 0.
    ServiceTimePublishEvent settingsEvent(std::make_shared<HORA_DT_timeSettings_struct>(),
                                          MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS);
    EXPECT_EQ(settingsEvent.getTimes(), nullptr);
    EXPECT_NE(settingsEvent.getTimeSettings(), nullptr);
    EXPECT_EQ(settingsEvent.getLastKnownStandByTime().standbyTime, 0u);
    EXPECT_EQ(printMessage(settingsEvent), "Message(type=PUBLISH TIME SETTINGS id=INVALID_ID)");

    ServiceTimePublishEvent resetEvent(std::make_shared<HORA_DT_reset_struct>(),
                                       MessageTypeServiceTimeOutput::PUBLISH_FACTORY_RESET);
    EXPECT_NE(resetEvent.getFactoryReset(), nullptr);
    EXPECT_EQ(printMessage(resetEvent), "Message(type=PUBLISH FACTORY RESET id=INVALID_ID)");
    // An unnamed event type 9 prints as its number.
    ServiceTimePublishEvent odd(std::make_shared<HORA_DT_reset_struct>(),
                                static_cast<MessageTypeServiceTimeOutput>(9));
    EXPECT_EQ(printMessage(odd), "Message(type=9 id=INVALID_ID)");
}

}  // namespace
}  // namespace hora
