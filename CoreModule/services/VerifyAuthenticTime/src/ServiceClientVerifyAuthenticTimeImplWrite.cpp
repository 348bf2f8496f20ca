/*
 * Keeps the newest AtRequest SET in a one-slot buffer, so that a request made without a proxy is
 * sent once the service is found. requestSetAtRequest stores the values and transaction id, tries
 * the send and empties the buffer when the send started. subscribeToFields, after the base
 * subscription, sends whatever is still buffered with resendTimeoutMs and no callback. sendMutex
 * serialises both paths; bufferedAtRequestMutex guards the buffer alone.
 */
#include "hora/ServiceClientVerifyAuthenticTimeImpl.h"

#include <utility>

namespace hora {

ServiceClientVerifyAuthenticTimeImplWrite::ServiceClientVerifyAuthenticTimeImplWrite(unsigned int resendTimeoutMs)
    : resendTimeoutMs(resendTimeoutMs), bufferedTransactionId(zd::TransactionId::INVALID_ID) {}

ServiceClientVerifyAuthenticTimeImplWrite::~ServiceClientVerifyAuthenticTimeImplWrite() = default;

void ServiceClientVerifyAuthenticTimeImplWrite::requestSetAtRequest(Requests values, std::chrono::milliseconds timeout,
                                                                    zd::TransactionId tid, RequestCallback callback) {
    std::lock_guard<std::mutex> sending(sendMutex);
    {
        std::lock_guard<std::mutex> lock(bufferedAtRequestMutex);
        // A newer call replaces any buffered request and its transaction id.
        bufferedAtRequest = values;
        bufferedTransactionId = tid;
    }
    const auto outcome = send(values, timeout, tid, std::move(callback));
    if (outcome == client::SendOutcome::STARTED) {
        // Sent: the verifier must not get this challenge a second time.
        std::lock_guard<std::mutex> lock(bufferedAtRequestMutex);
        if (bufferedAtRequest == values) {
            bufferedAtRequest.reset();
            bufferedTransactionId = zd::TransactionId::INVALID_ID;
        }
    }
}

void ServiceClientVerifyAuthenticTimeImplWrite::subscribeToFields() {
    ServiceClientVerifyAuthenticTimeImpl::subscribeToFields();
    if (hasProxy()) sendBufferedMessages();
}

void ServiceClientVerifyAuthenticTimeImplWrite::sendBufferedMessages() {
    std::lock_guard<std::mutex> sending(sendMutex);
    Requests values;
    zd::TransactionId tid;
    {
        std::lock_guard<std::mutex> lock(bufferedAtRequestMutex);
        // The buffer is emptied before sending, so a failed resend has to be put back by restore.
        values = std::move(bufferedAtRequest);
        bufferedAtRequest.reset();
        tid = bufferedTransactionId;
        bufferedTransactionId = zd::TransactionId::INVALID_ID;
    }
    // An empty or missing list is dropped without a send.
    if (!values || values->empty()) return;
    if (LogEnabled(zd::log::LogLevel::DEBUG)) {
        LogDebug() << "Buffered request for VerifyAuthenticTime/AtRequest will be send.";
    }
    const auto outcome = send(values, std::chrono::milliseconds(resendTimeoutMs), tid, nullptr);
    // The proxy went meanwhile (shutdown) or the SET failed: keep it for the next find.
    if (outcome != client::SendOutcome::STARTED) restore(values, tid);
}

void ServiceClientVerifyAuthenticTimeImplWrite::restore(const Requests& values, zd::TransactionId tid) {
    std::lock_guard<std::mutex> lock(bufferedAtRequestMutex);
    // Fills only an empty buffer; a request already there is kept.
    if (bufferedAtRequest) return;
    bufferedAtRequest = values;
    bufferedTransactionId = tid;
}

auto ServiceClientVerifyAuthenticTimeImplWrite::buffered() -> std::pair<Requests, zd::TransactionId> {
    // A copy of the pending request and its id, taken under the buffer lock.
    std::lock_guard<std::mutex> lock(bufferedAtRequestMutex);
    return {bufferedAtRequest, bufferedTransactionId};
}

}  // namespace hora
