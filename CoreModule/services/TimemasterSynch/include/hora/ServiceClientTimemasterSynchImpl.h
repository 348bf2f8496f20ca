#pragma once
// The client of the time master's SOME/IP service.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "hora/ServiceClientTimemasterSynch.h"
#include "hora/client/SetRequestChannel.h"
#include "hora/client/SubscribingClient.h"
#include "krg/services/timemastersynch/proxy/TimemasterSynchProxy.h"

namespace hora {

namespace tms = krg::services::timemastersynch;

/// Finds the time master, subscribes `time`, `standbytime` and `atRequest`
/// and hands every changed list to the base class; writes
/// `customerTimeOffset`, `nextDstChange` and `atResponse` with SET requests
/// whose outcome it reports as the error status of the SET method.
///
/// Threading: see client::SubscribingClient and client::SetRequestChannel.
/// Always owned by a shared pointer.
class ServiceClientTimemasterSynchImpl
    : public client::SubscribingClient<ServiceClientTimemasterSynch, tms::TimemasterSynch,
                                       tms::proxy::TimemasterSynchProxy> {
public:
    ServiceClientTimemasterSynchImpl();
    ~ServiceClientTimemasterSynchImpl() override;

    bool requestSetCustomerTimeOffset(List<TimemasterSynch_CustomerTimeOffset> values,
                                      std::chrono::milliseconds timeout, zd::TransactionId tid,
                                      AnswerCallback<TimemasterSynch_CustomerTimeOffset> callback) override;
    void requestSetNextDstChange(List<TimemasterSynch_NextDstChange> values, std::chrono::milliseconds timeout,
                                 zd::TransactionId tid, AnswerCallback<TimemasterSynch_NextDstChange> callback) override;
    void requestSetAtResponse(List<TimemasterSynch_AtResponse> values, std::chrono::milliseconds timeout,
                              zd::TransactionId tid, AnswerCallback<TimemasterSynch_AtResponse> callback) override;
    /// The fields are never read with GET; their notifications are used.
    void requestGetTime() override {}
    void requestGetStandbytime() override {}
    void requestGetAtRequest() override {}
    void subscribeToFields() override;
    void unsubscribeToFields() override;

    virtual void handleResponseSetCustomerTimeOffset(const zd::ServiceRequestId& id, const zd::TransactionId& tid,
                                                     eb::com::Future<std::vector<tms::datatypes::DT_customerTimeOffset_struct>> answer);
    virtual void handleTimeoutSetCustomerTimeOffset(const zd::ServiceRequestId& id, const zd::TransactionId& tid);
    virtual void receivedTime();
    virtual void handleResponseSetNextDstChange(const zd::ServiceRequestId& id, const zd::TransactionId& tid,
                                                eb::com::Future<std::vector<tms::datatypes::DT_nextDstChange_struct>> answer);
    virtual void handleTimeoutSetNextDstChange(const zd::ServiceRequestId& id, const zd::TransactionId& tid);
    virtual void receivedStandbytime();
    virtual void handleResponseSetAtResponse(const zd::ServiceRequestId& id, const zd::TransactionId& tid,
                                             eb::com::Future<std::vector<tms::datatypes::DT_atResponse_struct>> answer);
    virtual void handleTimeoutSetAtResponse(const zd::ServiceRequestId& id, const zd::TransactionId& tid);
    virtual void receivedAtRequest();

    // Member-by-member copies; nothing is validated or defaulted.
    static TimemasterSynch_Time mapToInternal(const tms::datatypes::DT_time_struct& value);
    static TimemasterSynch_Standbytime mapToInternal(const tms::datatypes::DT_standbytime_struct& value);
    static TimemasterSynch_AtRequest mapToInternal(const tms::datatypes::DT_atRequest_struct& value);
    static TimemasterSynch_CustomerTimeOffset mapToInternal(const tms::datatypes::DT_customerTimeOffset_struct& value);
    static TimemasterSynch_NextDstChange mapToInternal(const tms::datatypes::DT_nextDstChange_struct& value);
    static TimemasterSynch_AtResponse mapToInternal(const tms::datatypes::DT_atResponse_struct& value);
    static tms::datatypes::DT_time_struct mapToExternal(const TimemasterSynch_Time& value);
    static tms::datatypes::DT_standbytime_struct mapToExternal(const TimemasterSynch_Standbytime& value);
    static tms::datatypes::DT_atRequest_struct mapToExternal(const TimemasterSynch_AtRequest& value);
    static tms::datatypes::DT_customerTimeOffset_struct mapToExternal(const TimemasterSynch_CustomerTimeOffset& value);
    static tms::datatypes::DT_nextDstChange_struct mapToExternal(const TimemasterSynch_NextDstChange& value);
    static tms::datatypes::DT_atResponse_struct mapToExternal(const TimemasterSynch_AtResponse& value);

    /// Identifiers of the open requests of each field, oldest first (for tests and diagnosis).
    std::vector<zd::ServiceRequestId> openCustomerTimeOffsetRequestIds() const;

protected:
    void resetOpenRequest() override;
    // The steps of the receive handlers (the lower-case r is the service's spelling).
    bool checkReceivedTime();
    void processReceivedTime();
    bool checkreceivedStandbytime();
    void processreceivedStandbytime();
    bool checkreceivedAtRequest();
    void processreceivedAtRequest();

private:
    std::atomic<std::uint16_t> requestIdCounter{0};
    std::vector<TimemasterSynch_Time> timeConversion;
    std::vector<TimemasterSynch_Standbytime> standbyConversion;
    std::vector<TimemasterSynch_AtRequest> requestConversion;
    client::SetRequestChannel<TimemasterSynch_CustomerTimeOffset, tms::datatypes::DT_customerTimeOffset_struct>
        openCustomerTimeOffsetRequests;
    client::SetRequestChannel<TimemasterSynch_NextDstChange, tms::datatypes::DT_nextDstChange_struct>
        openNextDstChangeRequests;
    client::SetRequestChannel<TimemasterSynch_AtResponse, tms::datatypes::DT_atResponse_struct> openAtResponseRequests;
};

}  // namespace hora
