/*
 * Client of the VerifyAuthenticTime service: it receives the AtResponse field and sends SET
 * requests of AtRequest. A notification runs receivedAtResponse, which checks the cached sample
 * under the proxy lock, converts each record with mapToInternal and hands the list to
 * updateAtResponse. A SET goes through sendSet into openAtRequestRequests. Its answer and time-out
 * come back to the two handle methods, which let that channel close the request and report under
 * METHOD_ID__ATREQUEST_SET.
 */
#include "hora/ServiceClientVerifyAuthenticTimeImpl.h"

#include <utility>

namespace hora {

namespace {

using Proxy = vat::proxy::VerifyAuthenticTimeProxy;
using Self = ServiceClientVerifyAuthenticTimeImpl;

// The three numbers are the lines that guarded logs after a caught system_error, another exception
// and an unknown error.
const client::ClientTexts kTexts{"Service handles changed, VerifyAuthenticTime available handles: ",
                                 "Service handles gone: VerifyAuthenticTime",
                                 "CoreModule/services/VerifyAuthenticTime/ServiceClientVerifyAuthenticTimeImpl", 343,
                                 345, 348};

// True: checkField, not processField, warns when a sample arrives while the field is not
// subscribed.
const client::NotifiedField<Proxy, decltype(Proxy::atResponse)> kAtResponse{&Proxy::atResponse,
                                                                            "VerifyAuthenticTime/AtResponse", true};

// Plain functions that the channel takes as pointers, fixed to the AtRequest overloads of the
// static mappers.
vat::datatypes::DT_atRequest_struct requestToExternal(const VerifyAuthenticTime_AtRequest& value) {
    return Self::mapToExternal(value);
}
VerifyAuthenticTime_AtRequest requestToInternal(const vat::datatypes::DT_atRequest_struct& value) {
    return Self::mapToInternal(value);
}

}  // namespace

ServiceClientVerifyAuthenticTimeImpl::ServiceClientVerifyAuthenticTimeImpl()
    : SubscribingClient(kTexts),
      openAtRequestRequests("VerifyAuthenticTime/AtRequest", &requestToExternal, &requestToInternal) {}

// Open requests are forgotten first. Then releaseProxy destroys the proxy, waiting for running
// receive handlers while the members they use still exist.
ServiceClientVerifyAuthenticTimeImpl::~ServiceClientVerifyAuthenticTimeImpl() {
    resetOpenRequest();
    releaseProxy();
}

void ServiceClientVerifyAuthenticTimeImpl::subscribeToFields() {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    subscribeField(proxy_->atResponse, [this] { receivedAtResponse(); });
}

void ServiceClientVerifyAuthenticTimeImpl::unsubscribeToFields() {
    std::lock_guard<std::mutex> lock(proxyMutex_);
    if (!proxy_) return;
    unsubscribeField(proxy_->atResponse);
}

void ServiceClientVerifyAuthenticTimeImpl::receivedAtResponse() {
    // Processing takes the proxy lock again and rechecks the proxy, which may have gone after the
    // check.
    guarded([this] {
        if (checkReceivedAtResponse()) processReceivedAtResponse();
    });
}

bool ServiceClientVerifyAuthenticTimeImpl::checkReceivedAtResponse() { return checkField(kAtResponse); }

void ServiceClientVerifyAuthenticTimeImpl::processReceivedAtResponse() {
    // responseConversion is reused for every sample and emptied after each one, also when a
    // conversion throws.
    processField(kAtResponse, responseConversion, [](const auto& r) { return mapToInternal(r); },
                 &ServiceClientVerifyAuthenticTime::updateAtResponse, client::NoPrint{});
}

void ServiceClientVerifyAuthenticTimeImpl::requestSetAtRequest(Requests values, std::chrono::milliseconds timeout,
                                                               zd::TransactionId tid, RequestCallback callback) {
    // The outcome is dropped here; without a proxy nothing is sent or reported and the callback
    // never runs.
    send(values, timeout, tid, std::move(callback));
}

std::optional<client::SendOutcome> ServiceClientVerifyAuthenticTimeImpl::send(const Requests& values,
                                                                              std::chrono::milliseconds timeout,
                                                                              zd::TransactionId tid,
                                                                              RequestCallback callback) {
    // values is dereferenced, so it must hold a list. An empty optional means there was no proxy;
    // FAILED means the SET could not be sent and ERROR was already reported.
    auto outcome = sendSet<Self>(openAtRequestRequests, &Proxy::atRequest, METHOD_ID__ATREQUEST_SET,
                                 &Self::handleResponseSetAtRequest, &Self::handleTimeoutSetAtRequest, *values,
                                 timeout, tid, std::move(callback), requestIdCounter);
    if (!outcome && LogEnabled(zd::log::LogLevel::INFO)) {
        LogInfo() << "Proxy not initialized. Request SET VerifyAuthenticTime/AtRequest buffered!";
    }
    return outcome;
}

void ServiceClientVerifyAuthenticTimeImpl::handleResponseSetAtRequest(
    const zd::ServiceRequestId& id, const zd::TransactionId& tid,
    eb::com::Future<std::vector<vat::datatypes::DT_atRequest_struct>> answer) {
    // The channel removes the record first, so an answer after the time-out is dropped with a
    // warning. Otherwise the callback, if set, gets the converted list and NO_ERROR or ERROR is
    // reported.
    openAtRequestRequests.handleAnswer(id, tid, std::move(answer), *this, reporter(METHOD_ID__ATREQUEST_SET));
}

void ServiceClientVerifyAuthenticTimeImpl::handleTimeoutSetAtRequest(const zd::ServiceRequestId& id,
                                                                     const zd::TransactionId& tid) {
    // Reports ERROR only if the answer has not closed the request first.
    openAtRequestRequests.handleTimeout(id, tid, *this, reporter(METHOD_ID__ATREQUEST_SET));
}

void ServiceClientVerifyAuthenticTimeImpl::resetOpenRequest() { openAtRequestRequests.clear(); }

std::vector<zd::ServiceRequestId> ServiceClientVerifyAuthenticTimeImpl::openAtRequestRequestIds() const {
    return openAtRequestRequests.openIds();
}

VerifyAuthenticTime_AtResponse ServiceClientVerifyAuthenticTimeImpl::mapToInternal(
    const vat::datatypes::DT_atResponse_struct& v) {
    VerifyAuthenticTime_AtResponse r;
    r.elementId = v.elementId;
    // The optional package is copied element by element. An absent package stays absent, while one
    // of three elements gives three.
    if (v.kapsPackage) r.kapsPackage.emplace(v.kapsPackage->begin(), v.kapsPackage->end());
    return r;
}

VerifyAuthenticTime_AtRequest ServiceClientVerifyAuthenticTimeImpl::mapToInternal(
    const vat::datatypes::DT_atRequest_struct& v) {
    VerifyAuthenticTime_AtRequest r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.rtcTime = v.rtcTime;
    r.minimumTime = v.minimumTime;
    return r;
}

vat::datatypes::DT_atResponse_struct ServiceClientVerifyAuthenticTimeImpl::mapToExternal(
    const VerifyAuthenticTime_AtResponse& v) {
    vat::datatypes::DT_atResponse_struct r;
    r.elementId = v.elementId;
    if (v.kapsPackage) r.kapsPackage.emplace(v.kapsPackage->begin(), v.kapsPackage->end());
    return r;
}

vat::datatypes::DT_atRequest_struct ServiceClientVerifyAuthenticTimeImpl::mapToExternal(
    const VerifyAuthenticTime_AtRequest& v) {
    vat::datatypes::DT_atRequest_struct r;
    r.elementId = v.elementId;
    r.challenge = v.challenge;
    r.rtcTime = v.rtcTime;
    r.minimumTime = v.minimumTime;
    return r;
}

}  // namespace hora
