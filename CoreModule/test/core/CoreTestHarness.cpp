/*
 * Implements the core test harness. Fake service clients append every request they see under their
 * signal mutex and then notify waiters, and recorder interfaces capture published times, settings,
 * resets and status events the same way. TestServiceFactory keeps the fake it last created, so
 * tests reach the instance the core is using. TestCore counts UNKNOWN marker messages so a test
 * can wait for the message loop to catch up. CoreHarness wires the core to a four-thread pool,
 * timers, in-memory state and the recorders, and tears them down in reverse order.
 */
#include "CoreTestHarness.h"

#include <gtest/gtest.h>

#include "hora/TimeCalculator.h"

namespace hora::test {

TimemasterSynch_Time timeSample(TimeType type, int32_t sequenceNr, int year, int month, int day, int hour, int minute,
                                int second, uint32_t quality) {
    TimemasterSynch_Time sample;
    // Every field is cast to uint32_t, so negative arguments wrap around instead of being
    // rejected. The PLT offsets are always zero.
    sample.type = static_cast<uint32_t>(type);
    sample.sequenceNr = static_cast<uint32_t>(sequenceNr);
    sample.year = static_cast<uint32_t>(year);
    sample.month = static_cast<uint32_t>(month);
    sample.day = static_cast<uint32_t>(day);
    sample.hour = static_cast<uint32_t>(hour);
    sample.minute = static_cast<uint32_t>(minute);
    sample.second = static_cast<uint32_t>(second);
    sample.quality = quality;
    sample.pltOffsetSeconds = 0;
    sample.pltOffsetNanoSeconds = 0;
    return sample;
}

TimemasterSynch_Time timeSample(const HORA_DT_time_struct& time, int32_t sequenceNr) {
    return timeSample(time.type, sequenceNr, time.year, time.month, time.day, time.hour, time.minute, time.second,
                      time.quality);
}

// FakeTimemasterSynch

bool FakeTimemasterSynch::requestSetCustomerTimeOffset(List<TimemasterSynch_CustomerTimeOffset> value,
                                                       std::chrono::milliseconds, zd::TransactionId,
                                                       AnswerCallback<TimemasterSynch_CustomerTimeOffset>) {
    // When sending is off, the request is rejected and nothing is recorded.
    if (!sending.load()) return false;
    HORA_DT_time_struct utc;
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        // Records are appended and the UTC time for answers is read under one lock. Waiters then
        // see the new records, and the answer uses a consistent UTC value.
        offsetRecords.insert(offsetRecords.end(), value->begin(), value->end());
        utc = utcForAnswers;
    }
    signal.notify();
    // When answering is off, the request is recorded but never answered, which leaves the core
    // waiting for a response.
    if (!answering.load()) return true;
    for (const auto& record : *value) {
        // Each offset record is answered with its offset turned into a customer time, carrying the
        // record's sequence number. It is paired with the UTC time last given to deliverTimes,
        // sent with sequence number 0. Both optionals are dereferenced, so every record must have
        // offset and sequenceNr set.
        HORA_DT_time_struct customer = TimeCalculator::calcFromSecondsToOrFrom2050(*record.offset);
        customer.type = TimeType::CustomerTime;
        deliver({timeSample(utc, 0), timeSample(customer, *record.sequenceNr)});
    }
    return true;
}

// Next-DST-change requests are recorded but never answered; the callback is ignored.
void FakeTimemasterSynch::requestSetNextDstChange(List<TimemasterSynch_NextDstChange> value, std::chrono::milliseconds,
                                                  zd::TransactionId, AnswerCallback<TimemasterSynch_NextDstChange>) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        dstRecords.insert(dstRecords.end(), value->begin(), value->end());
    }
    signal.notify();
}

void FakeTimemasterSynch::requestSetAtResponse(List<TimemasterSynch_AtResponse> value, std::chrono::milliseconds,
                                               zd::TransactionId, AnswerCallback<TimemasterSynch_AtResponse>) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        atResponseRecords.insert(atResponseRecords.end(), value->begin(), value->end());
    }
    signal.notify();
}

void FakeTimemasterSynch::deliverTimes(const HORA_DT_time_struct& utc, const HORA_DT_time_struct& customer,
                                       int32_t sequenceNr) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        // The UTC time is stored before delivery, so later offset answers reuse this UTC time.
        utcForAnswers = utc;
    }
    deliver({timeSample(utc, 0), timeSample(customer, sequenceNr)});
}

std::vector<TimemasterSynch_CustomerTimeOffset> FakeTimemasterSynch::offsets() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return offsetRecords;
}

std::vector<TimemasterSynch_NextDstChange> FakeTimemasterSynch::dstChanges() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return dstRecords;
}

std::vector<TimemasterSynch_AtResponse> FakeTimemasterSynch::atResponses() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return atResponseRecords;
}

bool FakeTimemasterSynch::waitForOffsets(std::size_t count) {
    // Counts are cumulative since the fake was created, so pass the total expected so far, not the
    // number of new records.
    return signal.waitFor([&] { return offsetRecords.size() >= count; });
}

bool FakeTimemasterSynch::waitForDstChanges(std::size_t count) {
    return signal.waitFor([&] { return dstRecords.size() >= count; });
}

bool FakeTimemasterSynch::waitForAtResponses(std::size_t count) {
    return signal.waitFor([&] { return atResponseRecords.size() >= count; });
}

// FakeVerifyAuthenticTime

void FakeVerifyAuthenticTime::requestSetAtRequest(
    List<VerifyAuthenticTime_AtRequest> value, std::chrono::milliseconds, zd::TransactionId,
    std::function<void(zd::TransactionId, List<VerifyAuthenticTime_AtRequest>)>) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        records.insert(records.end(), value->begin(), value->end());
    }
    signal.notify();
}

std::vector<VerifyAuthenticTime_AtRequest> FakeVerifyAuthenticTime::atRequests() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return records;
}

bool FakeVerifyAuthenticTime::waitForAtRequests(std::size_t count) {
    return signal.waitFor([&] { return records.size() >= count; });
}

// TestServiceFactory

std::shared_ptr<ServiceClientTimemasterSynch> TestServiceFactory::createTimemasterSynchService() {
    // Each call replaces the stored fake, so after the core creates a new client the harness
    // points at the new one.
    timemaster = std::make_shared<FakeTimemasterSynch>();
    return timemaster;
}

std::shared_ptr<ServiceClientRtd2> TestServiceFactory::createRTD2Service() {
    rtd2 = std::make_shared<FakeRtd2>();
    return rtd2;
}

std::shared_ptr<ServiceClientVerifyAuthenticTime> TestServiceFactory::createVerifyAuthenticTimeService() {
    verifier = std::make_shared<FakeVerifyAuthenticTime>();
    return verifier;
}

std::shared_ptr<ServiceClientTypeIdAccess> TestServiceFactory::createTypeIdAccessService() {
    typeIdAccess = std::make_shared<FakeTypeIdAccess>();
    return typeIdAccess;
}

// Recorders

void RecordingTimeOut::publishTimes(std::vector<HORA_DT_time_struct> published, HORA_DT_standbyTime_struct standbyTime,
                                    HORA_DT_vehicleOffTime_struct vehicleOffTime) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        // Only the two plain values are kept from the standby and vehicle-off structures.
        times.push_back(TimesPublication{std::move(published), standbyTime.standbyTime, vehicleOffTime.vehicleOffTime});
    }
    signal.notify();
}

void RecordingTimeOut::publishTimeSettings(HORA_DT_timeSettings_struct published) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        settings.push_back(std::move(published));
    }
    signal.notify();
}

std::vector<TimesPublication> RecordingTimeOut::timesPublished() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return times;
}

std::vector<HORA_DT_timeSettings_struct> RecordingTimeOut::settingsPublished() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return settings;
}

bool RecordingTimeOut::waitForTimes(std::size_t count) {
    return signal.waitFor([&] { return times.size() >= count; });
}

bool RecordingTimeOut::waitForSettings(std::size_t count) {
    return signal.waitFor([&] { return settings.size() >= count; });
}

bool RecordingTimeOut::waitForTimesWhere(const std::function<bool(const TimesPublication&)>& predicate,
                                         std::chrono::milliseconds limit) {
    // Only the most recent publication is tested, with an explicit time limit instead of the
    // default.
    return signal.waitFor([&] { return !times.empty() && predicate(times.back()); }, limit);
}

void RecordingResetOut::publishFactoryReset(HORA_DT_reset_struct reset) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        resets.push_back(std::move(reset));
    }
    signal.notify();
}

std::vector<HORA_DT_reset_struct> RecordingResetOut::published() {
    std::lock_guard<std::mutex> lock(signal.mutex);
    return resets;
}

bool RecordingResetOut::waitFor(std::size_t count) {
    return signal.waitFor([&] { return resets.size() >= count; });
}

void RecordingStatus::setServiceTimeoutStatus(zd::TransactionId id, const zd::ServiceTimeoutEvent& event) {
    std::lock_guard<std::mutex> lock(mutex);
    // Timeout events keep their transaction id. Implausible events drop it, and error events are
    // not recorded at all.
    timeoutEvents.emplace_back(id, event);
}

void RecordingStatus::setServiceImplausibleStatus(zd::TransactionId, const zd::ServiceImplausibleEvent& event) {
    std::lock_guard<std::mutex> lock(mutex);
    implausibleEvents.push_back(event);
}

void RecordingStatus::setServiceErrorStatus(zd::TransactionId, const zd::ServiceErrorEvent&) {}

std::vector<std::pair<zd::TransactionId, zd::ServiceTimeoutEvent>> RecordingStatus::timeouts() {
    std::lock_guard<std::mutex> lock(mutex);
    return timeoutEvents;
}

std::vector<zd::ServiceImplausibleEvent> RecordingStatus::implausibles() {
    std::lock_guard<std::mutex> lock(mutex);
    return implausibleEvents;
}

// TestCore

void TestCore::settle(int rounds) {
    // Each round enqueues one UNKNOWN marker and waits until processMessage has counted it. Extra
    // rounds give messages enqueued while earlier ones were processed a chance to run before
    // settle returns.
    for (int i = 0; i < rounds; ++i) {
        uint64_t target = 0;
        {
            std::lock_guard<std::mutex> lock(drained.mutex);
            // The target is taken under the same mutex that processMessage uses to increment
            // markersSeen, so rounds cannot confuse each other's markers.
            target = ++markersQueued;
        }
        getMessageQueue().enqueue(std::make_unique<CoreMessage>(MessageTypeCore::UNKNOWN));
        drained.waitFor([&] { return markersSeen >= target; });
    }
}

bool TestCore::processMessage(zd::Message<MessageTypeCore>& message) {
    // Markers are consumed here and never reach the synchronized core. Every other message is
    // handed on unchanged.
    if (message.getType() == MessageTypeCore::UNKNOWN) {
        {
            std::lock_guard<std::mutex> lock(drained.mutex);
            ++markersSeen;
        }
        drained.notify();
        return true;
    }
    return CoreModuleImplSynchronized::processMessage(message);
}

// CoreHarness

CoreHarness::CoreHarness(HarnessOptions options)
    : pool(std::make_shared<zd::ThreadPoolImpl>(4)),
      timers(std::make_shared<zd::TimerManagerImpl>(pool)),
      state(std::make_shared<InMemoryStateManager>()),
      logger(std::make_shared<RecordingLogger>()),
      factory(std::make_shared<TestServiceFactory>()),
      nubo(std::make_shared<RecordingTimeOut>(InputInterfaceType::NUBO)),
      someip(std::make_shared<RecordingTimeOut>(InputInterfaceType::SOMEIP)),
      resetOut(std::make_shared<RecordingResetOut>()),
      status(std::make_shared<RecordingStatus>()),
      core(std::make_shared<TestCore>(options.lockTimeout, options.openRequestTimeoutMs, options.implausibleTimeoutMs,
                                      options.timeTimeoutMs)) {
    // The pool is started before any core wiring, so timers created during initialize have threads
    // to run on.
    pool->start();
    core->setLogger(logger);
    core->setTransactionIdGenerator(std::make_shared<zd::TransactionIdGenerator>());
    core->setTimerManager(timers);
    core->setServiceFactory(factory);
    core->setStateManager(state);
    core->addTimeOutInterface(nubo);
    core->addTimeOutInterface(someip);
    // The reset output, status receiver and validator are wired only when the options ask for
    // them. Tests can therefore check the core's handling of missing interfaces.
    if (options.withResetOut) core->setFactoryResetOutInterface(resetOut);
    if (options.withStatus) core->setServiceStatusInterface(status);
    if (options.withKapsValidator) core->setKapsValidator(std::make_shared<KapsValidator>());
}

CoreHarness::~CoreHarness() {
    // Teardown runs in reverse order: the core stops first, then pending timers are reset, then
    // the pool threads stop.
    core->stop();
    timers->reset();
    pool->stop();
}

void CoreHarness::startAvailable() {
    // ASSERT_TRUE returns from this void function on failure, so the time master becomes available
    // only after both initialize and start succeed.
    ASSERT_TRUE(core->initialize());
    ASSERT_TRUE(core->start());
    timemaster().becomeAvailable();
}

void CoreHarness::deliverGoodTimes(const HORA_DT_time_struct& utc, int32_t seq) {
    // The customer time is a copy of UTC with only its type changed, so the delivered pair implies
    // a zero customer offset.
    HORA_DT_time_struct customer = utc;
    customer.type = TimeType::CustomerTime;
    timemaster().deliverTimes(utc, customer, seq);
}

Rtd2_TimezoneInformation zoneInfo(int stHours, int dstHours, bool dstActive, int year) {
    // Zones always start at 03:00 with whole-hour offsets. zoneInfo(1, 2, true, 2024) gives ST +1
    // h from 27 October and DST +2 h from 31 March 2024, with DST marked active.
    auto zone = [year](int hours, int month, int day) {
        Rtd2_Timezone z;
        z.timezoneOffsetUtcHours = hours;
        z.timezoneOffsetUtcMinutes = 0;
        z.year = static_cast<uint16_t>(year);
        z.monthOfYear = static_cast<uint8_t>(month);
        z.dayOfMonth = static_cast<uint8_t>(day);
        z.hourOfDay = 3;
        z.minuteOfHour = 0;
        return z;
    };
    Rtd2_TimezoneInformationStruct information;
    information.type = Rtd2_TimezoneInformationType{1};
    information.timezoneST = zone(stHours, 10, 27);
    information.timezoneDST = zone(dstHours, 3, 31);
    information.timezoneDSTactive = dstActive;
    Rtd2_TimezoneInformation element;
    element.timezoneInformation = information;
    return element;
}

}  // namespace hora::test
