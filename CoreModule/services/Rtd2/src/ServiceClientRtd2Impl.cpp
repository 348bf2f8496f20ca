/*
 * Follows the navigation data service's time-zone field and converts between its records and the
 * core's. When the proxy signals a change, receivedTimezoneInformation first asks checkField
 * whether the field may be used. Only then does processReceivedTimezoneInformation hand four
 * things to the base class's processField: the field descriptor, the member vector
 * timezoneConversion, the record converter, and the core's updateTimezoneInformation. Access to
 * proxy_ is serialized on proxyMutex_ so that subscribing and unsubscribing never see it change
 * midway. The mapToExternal overloads mirror the mapToInternal ones member for member, so a record
 * converted both ways keeps its values.
 */
#include "hora/ServiceClientRtd2Impl.h"

#include "hora/ReceivedDataPrint.h"

namespace hora {

namespace {

using Proxy = rtd2::proxy::Rtd2Proxy;
namespace dt = rtd2::datatypes;

// Handed once to the SubscribingClient base in the constructor.
const client::ClientTexts kTexts{"Service handles changed: Rtd2", "Service handles gone: Rtd2",
                                 "CoreModule/services/Rtd2/ServiceClientRtd2Impl", 201, 203, 206};

// The single field this client follows, given as a proxy member pointer, a name and a flag;
// checking and processing both go through this one descriptor, so they always agree on the field.
const client::NotifiedField<Proxy, decltype(Proxy::timezoneInformation)> kTimezoneInformation{
    &Proxy::timezoneInformation, "Rtd2/TimezoneInformation", true};

/// Each converted record on a verbose line of its own, formatted only when written.
struct PrintRecord {
    // A template on the client type, so it accepts whichever client processField passes in. The
    // level check comes first, so no stream is built and no record is formatted while verbose
    // logging is off.
    template <class Client>
    void operator()(Client& client, const Rtd2_TimezoneInformation& record) const {
        if (!client.LogEnabled(zd::log::LogLevel::VERBOSE)) return;
        zd::log::LogStream stream = client.LogVerbose();
        printElement(stream, record);
    }
};

/// A present record member converted by `convert`, an absent one left absent.
template <class To, class From, class Convert>
std::optional<To> convertOptional(const std::optional<From>& from, Convert convert) {
    // An absent member stays absent rather than becoming a default-built value, so "not sent"
    // survives the conversion.
    if (!from) return std::nullopt;
    return convert(*from);
}

}  // namespace

ServiceClientRtd2Impl::ServiceClientRtd2Impl() : SubscribingClient(kTexts) {}

// The handler registered in subscribeToFields captures this, so releaseProxy is called here while
// the object is still whole.
ServiceClientRtd2Impl::~ServiceClientRtd2Impl() { releaseProxy(); }

void ServiceClientRtd2Impl::subscribeToFields() {
    // The lock covers both the null test and the subscription, so proxy_ cannot be replaced
    // between them; without a proxy there is nothing to subscribe and the call returns quietly.
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    subscribeField(proxy_->timezoneInformation, [this] { receivedTimezoneInformation(); });
}

void ServiceClientRtd2Impl::unsubscribeToFields() {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    unsubscribeField(proxy_->timezoneInformation);
}

void ServiceClientRtd2Impl::receivedTimezoneInformation() {
    // Processing runs only when the check accepts the field; a refused check drops the
    // notification without touching timezoneConversion.
    guarded([this] {
        if (checkReceivedTimezoneInformation()) processReceivedTimezoneInformation();
    });
}

bool ServiceClientRtd2Impl::checkReceivedTimezoneInformation() { return checkField(kTimezoneInformation); }

void ServiceClientRtd2Impl::processReceivedTimezoneInformation() {
    // The converter lambda chooses the DT_timezoneInformation_struct overload explicitly, because
    // mapToInternal alone names four overloads and could not be passed as a single function.
    processField(kTimezoneInformation, timezoneConversion,
                 [](const dt::DT_timezoneInformation_struct& r) { return mapToInternal(r); },
                 &ServiceClientRtd2::updateTimezoneInformation, PrintRecord{});
}

// The id is copied as it is; the nested information is converted only when present.
Rtd2_TimezoneInformation ServiceClientRtd2Impl::mapToInternal(const dt::DT_timezoneInformation_struct& v) {
    Rtd2_TimezoneInformation r;
    r.id = v.id;
    r.timezoneInformation = convertOptional<Rtd2_TimezoneInformationStruct>(
        v.timezoneInformation, [](const dt::DT_timezoneInformation& i) { return mapToInternal(i); });
    return r;
}

// The type and the two time zones are converted independently, so any of them may be absent while
// the others are set; timezoneDSTactive is copied unchanged.
Rtd2_TimezoneInformationStruct ServiceClientRtd2Impl::mapToInternal(const dt::DT_timezoneInformation& v) {
    Rtd2_TimezoneInformationStruct r;
    r.type = convertOptional<Rtd2_TimezoneInformationType>(
        v.type, [](const dt::DT_timezoneInformationType& t) { return mapToInternal(t); });
    r.timezoneST =
        convertOptional<Rtd2_Timezone>(v.timezoneST, [](const dt::DT_timezone& z) { return mapToInternal(z); });
    r.timezoneDST =
        convertOptional<Rtd2_Timezone>(v.timezoneDST, [](const dt::DT_timezone& z) { return mapToInternal(z); });
    r.timezoneDSTactive = v.timezoneDSTactive;
    return r;
}

Rtd2_TimezoneInformationType ServiceClientRtd2Impl::mapToInternal(const dt::DT_timezoneInformationType& v) {
    Rtd2_TimezoneInformationType r;
    // Keeps the enumerator's numeric value as an unsigned integer. An absent type leaves the
    // internal member absent.
    if (v.timezoneInformationType) r.timezoneInformationType = static_cast<std::uint32_t>(*v.timezoneInformationType);
    return r;
}

// A plain member-by-member copy with no range checks. For example, offset hours 5 and minutes 30
// arrive in the internal record as 5 and 30.
Rtd2_Timezone ServiceClientRtd2Impl::mapToInternal(const dt::DT_timezone& v) {
    Rtd2_Timezone r;
    r.timezoneOffsetUtcHours = v.timezoneOffsetUtcHours;
    r.timezoneOffsetUtcMinutes = v.timezoneOffsetUtcMinutes;
    r.year = v.year;
    r.monthOfYear = v.monthOfYear;
    r.dayOfMonth = v.dayOfMonth;
    r.hourOfDay = v.hourOfDay;
    r.minuteOfHour = v.minuteOfHour;
    return r;
}

dt::DT_timezoneInformation_struct ServiceClientRtd2Impl::mapToExternal(const Rtd2_TimezoneInformation& v) {
    dt::DT_timezoneInformation_struct r;
    r.id = v.id;
    r.timezoneInformation = convertOptional<dt::DT_timezoneInformation>(
        v.timezoneInformation, [](const Rtd2_TimezoneInformationStruct& i) { return mapToExternal(i); });
    return r;
}

dt::DT_timezoneInformation ServiceClientRtd2Impl::mapToExternal(const Rtd2_TimezoneInformationStruct& v) {
    dt::DT_timezoneInformation r;
    r.type = convertOptional<dt::DT_timezoneInformationType>(
        v.type, [](const Rtd2_TimezoneInformationType& t) { return mapToExternal(t); });
    r.timezoneST = convertOptional<dt::DT_timezone>(v.timezoneST, [](const Rtd2_Timezone& z) { return mapToExternal(z); });
    r.timezoneDST =
        convertOptional<dt::DT_timezone>(v.timezoneDST, [](const Rtd2_Timezone& z) { return mapToExternal(z); });
    r.timezoneDSTactive = v.timezoneDSTactive;
    return r;
}

dt::DT_timezoneInformationType ServiceClientRtd2Impl::mapToExternal(const Rtd2_TimezoneInformationType& v) {
    dt::DT_timezoneInformationType r;
    if (v.timezoneInformationType) {
        // The stored number becomes the enumerator with the same value, which reverses the cast in
        // mapToInternal.
        r.timezoneInformationType =
            static_cast<dt::timezoneInformationType_timezoneInformationType>(*v.timezoneInformationType);
    }
    return r;
}

// A member-by-member copy, the inverse of the DT_timezone overload of mapToInternal.
dt::DT_timezone ServiceClientRtd2Impl::mapToExternal(const Rtd2_Timezone& v) {
    dt::DT_timezone r;
    r.timezoneOffsetUtcHours = v.timezoneOffsetUtcHours;
    r.timezoneOffsetUtcMinutes = v.timezoneOffsetUtcMinutes;
    r.year = v.year;
    r.monthOfYear = v.monthOfYear;
    r.dayOfMonth = v.dayOfMonth;
    r.hourOfDay = v.hourOfDay;
    r.minuteOfHour = v.minuteOfHour;
    return r;
}

}  // namespace hora
