/*
 * Connects the time master's proxy to the ServiceClientTimemasterSynch interface in both
 * directions. Notifications of `time`, `standbytime` and `atRequest` are subscribed under
 * proxyMutex_; each one passes checkField and then processField, which converts the records with
 * mapToInternal into a per-field member vector and calls the matching update method of the
 * interface. SET requests for the other three fields go through sendSet into one SetRequestChannel
 * per field, all sharing requestIdCounter. Each channel converts values outward with mapToExternal
 * and inward with mapToInternal, and later settles the open request through the handleResponse or
 * handleTimeout method of its field.
 */
#include "hora/ServiceClientTimemasterSynchImpl.h"

#include <utility>

namespace hora {

namespace {

using Proxy = tms::proxy::TimemasterSynchProxy;
using Self = ServiceClientTimemasterSynchImpl;

// Texts and numbers handed to the SubscribingClient base constructor; they are used only there.
const client::ClientTexts kTexts{"Service handles changed, TimemasterSynch available handles: ",
                                 "Service handles gone: TimemasterSynch",
                                 "CoreModule/services/TimemasterSynch/ServiceClientTimemasterSynchImpl", 215, 217, 220};

// Field descriptors that pair a proxy member with its name; the check and process steps of each
// receive handler take the same descriptor, so both steps read the same proxy field.
const client::NotifiedField<Proxy, decltype(Proxy::time)> kTime{&Proxy::time, "TimemasterSynch/Time", false};
const client::NotifiedField<Proxy, decltype(Proxy::standbytime)> kStandbytime{&Proxy::standbytime,
                                                                              "TimemasterSynch/Standbytime", false};
const client::NotifiedField<Proxy, decltype(Proxy::atRequest)> kAtRequest{&Proxy::atRequest,
                                                                          "TimemasterSynch/AtRequest", false};

/// Copies a present member into an absent-or-present member of another type.
template <class To, class From>
void copy(std::optional<To>& to, const std::optional<From>& from) {
    if (from) {
        to = static_cast<To>(*from);
    } else {
        to.reset();
    }
}

// Wraps the overloaded static mapToInternal in a single function whose address can be taken. The
// result type comes first, so the constructor names only it and the argument type is deduced from
// the function-pointer parameter it is passed to.
template <class Internal, class External>
Internal toInternal(const External& value) {
    return Self::mapToInternal(value);
}
// Same wrapper for mapToExternal, again with the result type first so only it has to be named.
template <class External, class Internal>
External toExternal(const Internal& value) {
    return Self::mapToExternal(value);
}

}  // namespace

// Each channel gets its field name and the converters for both directions, picked by the DT_ and
// TimemasterSynch_ types of that field.
ServiceClientTimemasterSynchImpl::ServiceClientTimemasterSynchImpl()
    : SubscribingClient(kTexts),
      openCustomerTimeOffsetRequests("TimemasterSynch/CustomerTimeOffset",
                                     &toExternal<tms::datatypes::DT_customerTimeOffset_struct>,
                                     &toInternal<TimemasterSynch_CustomerTimeOffset>),
      openNextDstChangeRequests("TimemasterSynch/NextDstChange", &toExternal<tms::datatypes::DT_nextDstChange_struct>,
                                &toInternal<TimemasterSynch_NextDstChange>),
      openAtResponseRequests("TimemasterSynch/AtResponse", &toExternal<tms::datatypes::DT_atResponse_struct>,
                             &toInternal<TimemasterSynch_AtResponse>) {}

// In a base-class destructor a virtual call no longer reaches this class's resetOpenRequest, so it
// is called here explicitly. The open requests are cleared before the proxy is released.
ServiceClientTimemasterSynchImpl::~ServiceClientTimemasterSynchImpl() {
    resetOpenRequest();
    releaseProxy();
}

// --- reception ------------------------------------------------------------------

void ServiceClientTimemasterSynchImpl::subscribeToFields() {
    // The lock keeps proxy_ from being replaced between the null check and the three
    // subscriptions. Without a proxy this returns and nothing is subscribed.
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    // The callbacks capture the raw this pointer.
    subscribeField(proxy_->time, [this] { receivedTime(); });
    subscribeField(proxy_->standbytime, [this] { receivedStandbytime(); });
    subscribeField(proxy_->atRequest, [this] { receivedAtRequest(); });
}

// Mirrors subscribeToFields under the same lock; without a proxy there is nothing to unsubscribe.
void ServiceClientTimemasterSynchImpl::unsubscribeToFields() {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    unsubscribeField(proxy_->time);
    unsubscribeField(proxy_->standbytime);
    unsubscribeField(proxy_->atRequest);
}

// The check step decides whether the field's value is processed at all; both steps run inside
// guarded.
void ServiceClientTimemasterSynchImpl::receivedTime() {
    guarded([this] {
        if (checkReceivedTime()) processReceivedTime();
    });
}

void ServiceClientTimemasterSynchImpl::receivedStandbytime() {
    guarded([this] {
        if (checkreceivedStandbytime()) processreceivedStandbytime();
    });
}

void ServiceClientTimemasterSynchImpl::receivedAtRequest() {
    guarded([this] {
        if (checkreceivedAtRequest()) processreceivedAtRequest();
    });
}

bool ServiceClientTimemasterSynchImpl::checkReceivedTime() { return checkField(kTime); }
bool ServiceClientTimemasterSynchImpl::checkreceivedStandbytime() { return checkField(kStandbytime); }
bool ServiceClientTimemasterSynchImpl::checkreceivedAtRequest() { return checkField(kAtRequest); }

// The records are converted into timeConversion, a member vector that is reused on each
// notification, and the result goes to updateTime. NoPrint is passed as the last argument.
void ServiceClientTimemasterSynchImpl::processReceivedTime() {
    processField(kTime, timeConversion, [](const auto& r) { return mapToInternal(r); },
                 &ServiceClientTimemasterSynch::updateTime, client::NoPrint{});
}

void ServiceClientTimemasterSynchImpl::processreceivedStandbytime() {
    processField(kStandbytime, standbyConversion, [](const auto& r) { return mapToInternal(r); },
                 &ServiceClientTimemasterSynch::updateStandbytime, client::NoPrint{});
}

void ServiceClientTimemasterSynchImpl::processreceivedAtRequest() {
    processField(kAtRequest, requestConversion, [](const auto& r) { return mapToInternal(r); },
                 &ServiceClientTimemasterSynch::updateAtRequest, client::NoPrint{});
}

// --- SET requests -----------------------------------------------------------------

bool ServiceClientTimemasterSynchImpl::requestSetCustomerTimeOffset(
    List<TimemasterSynch_CustomerTimeOffset> values, std::chrono::milliseconds timeout, zd::TransactionId tid,
    AnswerCallback<TimemasterSynch_CustomerTimeOffset> callback) {
    // sendSet reports whether the request could be sent. On failure the request is logged as
    // dropped and false is returned to the caller.
    if (sendSet<Self>(openCustomerTimeOffsetRequests, &Proxy::customerTimeOffset, METHOD_ID__CUSTOMERTIMEOFFSET_SET,
                      &Self::handleResponseSetCustomerTimeOffset, &Self::handleTimeoutSetCustomerTimeOffset, *values,
                      timeout, tid, std::move(callback), requestIdCounter)) {
        return true;
    }
    if (LogEnabled(zd::log::LogLevel::ERROR)) {
        LogError() << "Proxy not initialized. Request SET TimemasterSynch/CustomerTimeOffset dropped!";
    }
    return false;
}

// The same send as for the customer time offset, but a failure is only logged. Because &&
// short-circuits, LogEnabled is checked only after a failed send.
void ServiceClientTimemasterSynchImpl::requestSetNextDstChange(List<TimemasterSynch_NextDstChange> values,
                                                               std::chrono::milliseconds timeout, zd::TransactionId tid,
                                                               AnswerCallback<TimemasterSynch_NextDstChange> callback) {
    // The same requestIdCounter is passed for all three fields.
    if (!sendSet<Self>(openNextDstChangeRequests, &Proxy::nextDstChange, METHOD_ID__NEXTDSTCHANGE_SET,
                       &Self::handleResponseSetNextDstChange, &Self::handleTimeoutSetNextDstChange, *values, timeout,
                       tid, std::move(callback), requestIdCounter) &&
        LogEnabled(zd::log::LogLevel::ERROR)) {
        LogError() << "Proxy not initialized. Request SET TimemasterSynch/NextDstChange dropped!";
    }
}

void ServiceClientTimemasterSynchImpl::requestSetAtResponse(List<TimemasterSynch_AtResponse> values,
                                                            std::chrono::milliseconds timeout, zd::TransactionId tid,
                                                            AnswerCallback<TimemasterSynch_AtResponse> callback) {
    if (!sendSet<Self>(openAtResponseRequests, &Proxy::atResponse, METHOD_ID__ATRESPONSE_SET,
                       &Self::handleResponseSetAtResponse, &Self::handleTimeoutSetAtResponse, *values, timeout, tid,
                       std::move(callback), requestIdCounter) &&
        LogEnabled(zd::log::LogLevel::ERROR)) {
        LogError() << "Proxy not initialized. Request SET TimemasterSynch/AtResponse dropped!";
    }
}

// The channel matches the answer by id and tid and reports the outcome through a reporter keyed by
// this field's SET method id.
void ServiceClientTimemasterSynchImpl::handleResponseSetCustomerTimeOffset(
    const zd::ServiceRequestId& id, const zd::TransactionId& tid,
    eb::com::Future<std::vector<tms::datatypes::DT_customerTimeOffset_struct>> answer) {
    openCustomerTimeOffsetRequests.handleAnswer(id, tid, std::move(answer), *this,
                                                reporter(METHOD_ID__CUSTOMERTIMEOFFSET_SET));
}

// A timeout is settled by the same channel and the same reporter as an answer.
void ServiceClientTimemasterSynchImpl::handleTimeoutSetCustomerTimeOffset(const zd::ServiceRequestId& id,
                                                                          const zd::TransactionId& tid) {
    openCustomerTimeOffsetRequests.handleTimeout(id, tid, *this, reporter(METHOD_ID__CUSTOMERTIMEOFFSET_SET));
}

void ServiceClientTimemasterSynchImpl::handleResponseSetNextDstChange(
    const zd::ServiceRequestId& id, const zd::TransactionId& tid,
    eb::com::Future<std::vector<tms::datatypes::DT_nextDstChange_struct>> answer) {
    openNextDstChangeRequests.handleAnswer(id, tid, std::move(answer), *this, reporter(METHOD_ID__NEXTDSTCHANGE_SET));
}

void ServiceClientTimemasterSynchImpl::handleTimeoutSetNextDstChange(const zd::ServiceRequestId& id,
                                                                     const zd::TransactionId& tid) {
    openNextDstChangeRequests.handleTimeout(id, tid, *this, reporter(METHOD_ID__NEXTDSTCHANGE_SET));
}

void ServiceClientTimemasterSynchImpl::handleResponseSetAtResponse(
    const zd::ServiceRequestId& id, const zd::TransactionId& tid,
    eb::com::Future<std::vector<tms::datatypes::DT_atResponse_struct>> answer) {
    openAtResponseRequests.handleAnswer(id, tid, std::move(answer), *this, reporter(METHOD_ID__ATRESPONSE_SET));
}

void ServiceClientTimemasterSynchImpl::handleTimeoutSetAtResponse(const zd::ServiceRequestId& id,
                                                                  const zd::TransactionId& tid) {
    openAtResponseRequests.handleTimeout(id, tid, *this, reporter(METHOD_ID__ATRESPONSE_SET));
}

// Clears all three channels, and with them every open SET request of this client. The destructor
// calls it, and it also overrides the base class's hook.
void ServiceClientTimemasterSynchImpl::resetOpenRequest() {
    openCustomerTimeOffsetRequests.clear();
    openNextDstChangeRequests.clear();
    openAtResponseRequests.clear();
}

// Covers only the customer time offset channel; the other two fields have no such accessor.
std::vector<zd::ServiceRequestId> ServiceClientTimemasterSynchImpl::openCustomerTimeOffsetRequestIds() const {
    return openCustomerTimeOffsetRequests.openIds();
}

// --- record conversions -----------------------------------------------------------

TimemasterSynch_Time ServiceClientTimemasterSynchImpl::mapToInternal(const tms::datatypes::DT_time_struct& v) {
    TimemasterSynch_Time r;
    // The type is set only when the external record has one; otherwise r.type keeps the value it
    // had after default construction. The cast goes by numeric value.
    if (v.type) r.type = static_cast<std::uint32_t>(*v.type);
    r.sequenceNr = v.sequenceNr;
    r.year = v.year;
    r.month = v.month;
    r.day = v.day;
    r.hour = v.hour;
    r.minute = v.minute;
    r.second = v.second;
    r.quality = v.quality;
    r.pltOffsetSeconds = v.pltOffsetSeconds;
    r.pltOffsetNanoSeconds = v.pltOffsetNanoSeconds;
    return r;
}

TimemasterSynch_Standbytime ServiceClientTimemasterSynchImpl::mapToInternal(
    const tms::datatypes::DT_standbytime_struct& v) {
    TimemasterSynch_Standbytime r;
    r.elementId = v.elementId;
    r.seconds = v.seconds;
    r.vehicleOffTime = v.vehicleOffTime;
    return r;
}

TimemasterSynch_AtRequest ServiceClientTimemasterSynchImpl::mapToInternal(const tms::datatypes::DT_atRequest_struct& v) {
    TimemasterSynch_AtRequest r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.rtcTime = v.rtcTime;
    r.minimumTime = v.minimumTime;
    return r;
}

// sequenceNr is optional on both sides, so copy carries its absence over. offsetSeconds maps to
// offset without any unit conversion.
TimemasterSynch_CustomerTimeOffset ServiceClientTimemasterSynchImpl::mapToInternal(
    const tms::datatypes::DT_customerTimeOffset_struct& v) {
    TimemasterSynch_CustomerTimeOffset r;
    r.elementId = v.elementId;
    copy(r.sequenceNr, v.sequenceNr);
    r.offset = v.offsetSeconds;
    return r;
}

// Each date and time part is optional and is copied separately, so a partial date stays partial.
// offsetChangeMinutes maps to offsetChange unchanged.
TimemasterSynch_NextDstChange ServiceClientTimemasterSynchImpl::mapToInternal(
    const tms::datatypes::DT_nextDstChange_struct& v) {
    TimemasterSynch_NextDstChange r;
    r.elementId = v.elementId;
    copy(r.year, v.year);
    copy(r.month, v.month);
    copy(r.day, v.day);
    copy(r.hour, v.hour);
    copy(r.minute, v.minute);
    copy(r.second, v.second);
    r.offsetChange = v.offsetChangeMinutes;
    return r;
}

// The field named ts outside is timestamp inside; elementId and challenge keep their names.
TimemasterSynch_AtResponse ServiceClientTimemasterSynchImpl::mapToInternal(const tms::datatypes::DT_atResponse_struct& v) {
    TimemasterSynch_AtResponse r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.timestamp = v.ts;
    return r;
}

tms::datatypes::DT_time_struct ServiceClientTimemasterSynchImpl::mapToExternal(const TimemasterSynch_Time& v) {
    tms::datatypes::DT_time_struct r;
    // The reverse of the inbound cast: the numeric type becomes the generated enum type with no
    // range check, and an absent type leaves r.type at its default.
    if (v.type) r.type = static_cast<tms::datatypes::DT_TimemasterSynch_time_type>(*v.type);
    r.sequenceNr = v.sequenceNr;
    r.year = v.year;
    r.month = v.month;
    r.day = v.day;
    r.hour = v.hour;
    r.minute = v.minute;
    r.second = v.second;
    r.quality = v.quality;
    r.pltOffsetSeconds = v.pltOffsetSeconds;
    r.pltOffsetNanoSeconds = v.pltOffsetNanoSeconds;
    return r;
}

tms::datatypes::DT_standbytime_struct ServiceClientTimemasterSynchImpl::mapToExternal(
    const TimemasterSynch_Standbytime& v) {
    tms::datatypes::DT_standbytime_struct r;
    r.elementId = v.elementId;
    r.seconds = v.seconds;
    r.vehicleOffTime = v.vehicleOffTime;
    return r;
}

tms::datatypes::DT_atRequest_struct ServiceClientTimemasterSynchImpl::mapToExternal(const TimemasterSynch_AtRequest& v) {
    tms::datatypes::DT_atRequest_struct r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.rtcTime = v.rtcTime;
    r.minimumTime = v.minimumTime;
    return r;
}

// The mirror of the inbound mapping: offset becomes offsetSeconds and sequenceNr keeps its
// absence.
tms::datatypes::DT_customerTimeOffset_struct ServiceClientTimemasterSynchImpl::mapToExternal(
    const TimemasterSynch_CustomerTimeOffset& v) {
    tms::datatypes::DT_customerTimeOffset_struct r;
    r.elementId = v.elementId;
    copy(r.sequenceNr, v.sequenceNr);
    r.offsetSeconds = v.offset;
    return r;
}

// The mirror of the inbound mapping for the next DST change, part by part.
tms::datatypes::DT_nextDstChange_struct ServiceClientTimemasterSynchImpl::mapToExternal(
    const TimemasterSynch_NextDstChange& v) {
    tms::datatypes::DT_nextDstChange_struct r;
    r.elementId = v.elementId;
    copy(r.year, v.year);
    copy(r.month, v.month);
    copy(r.day, v.day);
    copy(r.hour, v.hour);
    copy(r.minute, v.minute);
    copy(r.second, v.second);
    r.offsetChangeMinutes = v.offsetChange;
    return r;
}

// timestamp goes back to ts.
tms::datatypes::DT_atResponse_struct ServiceClientTimemasterSynchImpl::mapToExternal(const TimemasterSynch_AtResponse& v) {
    tms::datatypes::DT_atResponse_struct r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.ts = v.timestamp;
    return r;
}

}  // namespace hora
