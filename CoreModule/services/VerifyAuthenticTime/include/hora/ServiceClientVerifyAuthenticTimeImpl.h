#pragma once
// The client of the authentic-time verifier's SOME/IP service.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "hora/ServiceClientVerifyAuthenticTime.h"
#include "hora/client/SetRequestChannel.h"
#include "hora/client/SubscribingClient.h"
#include "krg/services/verifyauthentictime/proxy/VerifyAuthenticTimeProxy.h"

namespace hora {

namespace vat = krg::services::verifyauthentictime;

/// Finds the verifier, subscribes `atResponse` (the signed answers) and hands
/// every changed list to the base class; writes `atRequest` with SET
/// requests whose outcome is the error status of METHOD_ID__ATREQUEST_SET.
///
/// Threading: see client::SubscribingClient. Always owned by a shared pointer.
class ServiceClientVerifyAuthenticTimeImpl
    : public client::SubscribingClient<ServiceClientVerifyAuthenticTime, vat::VerifyAuthenticTime,
                                       vat::proxy::VerifyAuthenticTimeProxy> {
public:
    using Requests = List<VerifyAuthenticTime_AtRequest>;
    using RequestCallback = std::function<void(zd::TransactionId, Requests)>;

    ServiceClientVerifyAuthenticTimeImpl();
    ~ServiceClientVerifyAuthenticTimeImpl() override;

    /// Sends at once, or, without a proxy, only logs.
    void requestSetAtRequest(Requests values, std::chrono::milliseconds timeout, zd::TransactionId tid,
                             RequestCallback callback) override;
    void requestGetAtResponse() override {}
    void subscribeToFields() override;
    void unsubscribeToFields() override;

    virtual void handleResponseSetAtRequest(const zd::ServiceRequestId& id, const zd::TransactionId& tid,
                                            eb::com::Future<std::vector<vat::datatypes::DT_atRequest_struct>> answer);
    virtual void handleTimeoutSetAtRequest(const zd::ServiceRequestId& id, const zd::TransactionId& tid);
    virtual void receivedAtResponse();

    static VerifyAuthenticTime_AtResponse mapToInternal(const vat::datatypes::DT_atResponse_struct& value);
    static VerifyAuthenticTime_AtRequest mapToInternal(const vat::datatypes::DT_atRequest_struct& value);
    static vat::datatypes::DT_atResponse_struct mapToExternal(const VerifyAuthenticTime_AtResponse& value);
    static vat::datatypes::DT_atRequest_struct mapToExternal(const VerifyAuthenticTime_AtRequest& value);

    std::vector<zd::ServiceRequestId> openAtRequestRequestIds() const;

protected:
    void resetOpenRequest() override;
    bool checkReceivedAtResponse();
    void processReceivedAtResponse();
    /// The send; empty when there was no proxy.
    std::optional<client::SendOutcome> send(const Requests& values, std::chrono::milliseconds timeout,
                                            zd::TransactionId tid, RequestCallback callback);

private:
    std::atomic<std::uint16_t> requestIdCounter{0};
    std::vector<VerifyAuthenticTime_AtResponse> responseConversion;
    client::SetRequestChannel<VerifyAuthenticTime_AtRequest, vat::datatypes::DT_atRequest_struct> openAtRequestRequests;
};

/// Keeps the latest request that could not be sent (no proxy yet, or the SET
/// failed) and sends it when the service is found. A request that was sent
/// is not kept: the verifier would otherwise answer an old challenge again.
class ServiceClientVerifyAuthenticTimeImplWrite : public ServiceClientVerifyAuthenticTimeImpl {
public:
    /// `resendTimeoutMs`: the answer time of a request sent from the buffer.
    explicit ServiceClientVerifyAuthenticTimeImplWrite(unsigned int resendTimeoutMs = 5000);
    ~ServiceClientVerifyAuthenticTimeImplWrite() override;

    void requestSetAtRequest(Requests values, std::chrono::milliseconds timeout, zd::TransactionId tid,
                             RequestCallback callback) override;
    void subscribeToFields() override;
    virtual void sendBufferedMessages();

    /// The buffered request (empty pointer when none) and its transaction.
    std::pair<Requests, zd::TransactionId> buffered();

private:
    /// Puts `values` back unless a newer request was buffered meanwhile.
    void restore(const Requests& values, zd::TransactionId tid);

    const unsigned int resendTimeoutMs;
    /// One send at a time, the buffering front's or the re-send's, so that a
    /// request is never taken from the buffer while it is being sent.
    std::mutex sendMutex;
    std::mutex bufferedAtRequestMutex;
    Requests bufferedAtRequest;
    zd::TransactionId bufferedTransactionId;
};

}  // namespace hora
