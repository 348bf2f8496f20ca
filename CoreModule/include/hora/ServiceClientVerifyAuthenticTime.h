/*
 * Base of the authentic-time verifier's client: it keeps the last request list sent and the last
 * response list received, tells whether a newly received response list differs from the stored
 * one, and keeps an error and an implausible status per method. Subclasses supply the transport
 * through the pure virtual request and subscription operations. Status reads and writes go through
 * mapMethodIdToArrayIndex into a table of METHOD_COUNT slots.
 */
#pragma once
// Base of the authentic-time verifier's client: last received answers,
// change detection, callback and method status.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hora/ServiceClientField.h"
#include "hora/VerifyAuthenticTimeData.h"
#include "zd/ServiceClient.h"

namespace hora {

/// Threading as ServiceClientTimemasterSynch.
class ServiceClientVerifyAuthenticTime : public zd::ServiceClient {
public:
    static constexpr zd::ServiceMethodId METHOD_ID__UNKNOWN = 0;
    static constexpr zd::ServiceMethodId METHOD_ID__ATREQUEST = 1;
    static constexpr zd::ServiceMethodId METHOD_ID__ATREQUEST_SET = 2;
    static constexpr zd::ServiceMethodId METHOD_ID__ATRESPONSE = 3;
    static constexpr zd::ServiceMethodId METHOD_ID__ATRESPONSE_GET = 4;
    // Sizes the status table to the identifiers 0 to 4. An identifier outside that range maps to
    // slot 0, the slot of METHOD_ID__UNKNOWN, so it shares that slot rather than indexing past the
    // table.
    static constexpr std::size_t METHOD_COUNT = 5;

    template <typename T>
    using List = std::shared_ptr<std::vector<T>>;

    std::uint16_t getServiceId() override { return 0x6065; }

    virtual List<VerifyAuthenticTime_AtRequest> getCurrentAtRequest();
    virtual void requestSetAtRequest(
        List<VerifyAuthenticTime_AtRequest> value, std::chrono::milliseconds timeout, zd::TransactionId id,
        std::function<void(zd::TransactionId, List<VerifyAuthenticTime_AtRequest>)> answer) = 0;
    virtual List<VerifyAuthenticTime_AtResponse> getCurrentAtResponse();
    virtual void requestGetAtResponse() = 0;
    virtual void registerAtResponseCallback(std::function<void(List<VerifyAuthenticTime_AtResponse>)> callback);
    virtual void subscribeToFields() = 0;
    virtual void unsubscribeToFields() = 0;
    /// True when the list changed (and the callback was called).
    virtual bool updateAtResponse(std::vector<VerifyAuthenticTime_AtResponse>& received);

    bool isAtResponseChanged(std::vector<VerifyAuthenticTime_AtResponse>& received);
    void resetDataValues();
    void resetDataStates();
    /// The identifier itself for 0..4, else 0.
    static std::size_t mapMethodIdToArrayIndex(zd::ServiceMethodId methodId);
    void updateErrorStatus(const zd::TransactionId& id, zd::ServiceErrorStatus status, zd::ServiceMethodId methodId,
                           bool force);
    void updateImplausibleStatus(const zd::TransactionId& id, zd::ServiceImplausibleStatus status,
                                 zd::ServiceMethodId methodId, bool force);

    zd::ServiceErrorStatus getErrorStatus(zd::ServiceMethodId methodId) const;
    zd::ServiceImplausibleStatus getImplausibleStatus(zd::ServiceMethodId methodId) const;

protected:
    void clearDataCallbacks();

private:
    client::SentField<VerifyAuthenticTime_AtRequest> atRequestData;
    client::ReceivedField<VerifyAuthenticTime_AtResponse> atResponseData;
    // One error and implausible entry per method slot, reached through mapMethodIdToArrayIndex;
    // updateErrorStatus and updateImplausibleStatus write it, and getErrorStatus and
    // getImplausibleStatus read it.
    client::MethodStatusTable<METHOD_COUNT> status;
};

}  // namespace hora
