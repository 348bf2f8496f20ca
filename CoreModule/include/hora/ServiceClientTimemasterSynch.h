#pragma once
// Base of the time master's client: last received times, standby samples and
// authentic-time requests, change detection, callbacks and method status.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hora/ServiceClientField.h"
#include "hora/TimemasterSynchData.h"
#include "zd/ServiceClient.h"

namespace hora {

/// The implementation over the platform's proxy (a later layer) converts
/// notifications and calls the update operations, makes the SET requests and
/// reports their outcome with `updateErrorStatus`. The core registers the
/// callbacks and reports plausibility with `updateImplausibleStatus`.
///
/// Threading: update operations on the platform thread that delivered the
/// data; a field's callback runs on that thread, only when the data changed,
/// one update of the field at a time, without the lock of the stored list
/// (see client::ReceivedField). Getters, registrations and status updates
/// from any thread.
class ServiceClientTimemasterSynch : public zd::ServiceClient {
public:
    static constexpr zd::ServiceMethodId METHOD_ID__UNKNOWN = 0;
    static constexpr zd::ServiceMethodId METHOD_ID__CUSTOMERTIMEOFFSET = 1;
    static constexpr zd::ServiceMethodId METHOD_ID__CUSTOMERTIMEOFFSET_SET = 2;
    static constexpr zd::ServiceMethodId METHOD_ID__TIME = 3;
    static constexpr zd::ServiceMethodId METHOD_ID__TIME_GET = 4;
    static constexpr zd::ServiceMethodId METHOD_ID__NEXTDSTCHANGE = 5;
    static constexpr zd::ServiceMethodId METHOD_ID__NEXTDSTCHANGE_SET = 6;
    static constexpr zd::ServiceMethodId METHOD_ID__STANDBYTIME = 7;
    static constexpr zd::ServiceMethodId METHOD_ID__STANDBYTIME_GET = 8;
    static constexpr zd::ServiceMethodId METHOD_ID__ATRESPONSE = 9;
    static constexpr zd::ServiceMethodId METHOD_ID__ATRESPONSE_SET = 10;
    static constexpr zd::ServiceMethodId METHOD_ID__ATREQUEST = 11;
    static constexpr zd::ServiceMethodId METHOD_ID__ATREQUEST_GET = 12;
    static constexpr std::size_t METHOD_COUNT = 13;

    template <typename T>
    using List = std::shared_ptr<std::vector<T>>;
    template <typename T>
    using DataCallback = std::function<void(List<T>)>;
    template <typename T>
    using AnswerCallback = std::function<void(zd::TransactionId, List<T>)>;

    std::uint16_t getServiceId() override { return 0x6040; }

    virtual List<TimemasterSynch_CustomerTimeOffset> getCurrentCustomerTimeOffset();
    /// Returns false when nothing was sent because there is no proxy (no
    /// time master found yet): no answer can come then, so the core fails
    /// the request the offset belongs to at once. True when the SET went out
    /// or failed on the proxy (whose outcome is the error status).
    virtual bool requestSetCustomerTimeOffset(List<TimemasterSynch_CustomerTimeOffset> value,
                                              std::chrono::milliseconds timeout, zd::TransactionId id,
                                              AnswerCallback<TimemasterSynch_CustomerTimeOffset> answer) = 0;
    virtual List<TimemasterSynch_Time> getCurrentTime();
    virtual void requestGetTime() = 0;
    virtual void registerTimeCallback(DataCallback<TimemasterSynch_Time> callback);
    virtual List<TimemasterSynch_NextDstChange> getCurrentNextDstChange();
    virtual void requestSetNextDstChange(List<TimemasterSynch_NextDstChange> value, std::chrono::milliseconds timeout,
                                         zd::TransactionId id,
                                         AnswerCallback<TimemasterSynch_NextDstChange> answer) = 0;
    virtual List<TimemasterSynch_Standbytime> getCurrentStandbytime();
    virtual void requestGetStandbytime() = 0;
    virtual void registerStandbytimeCallback(DataCallback<TimemasterSynch_Standbytime> callback);
    virtual List<TimemasterSynch_AtResponse> getCurrentAtResponse();
    virtual void requestSetAtResponse(List<TimemasterSynch_AtResponse> value, std::chrono::milliseconds timeout,
                                      zd::TransactionId id, AnswerCallback<TimemasterSynch_AtResponse> answer) = 0;
    virtual List<TimemasterSynch_AtRequest> getCurrentAtRequest();
    virtual void requestGetAtRequest() = 0;
    virtual void registerAtRequestCallback(DataCallback<TimemasterSynch_AtRequest> callback);
    virtual void subscribeToFields() = 0;
    virtual void unsubscribeToFields() = 0;
    /// Each returns true when the list changed (and the callback was called).
    virtual bool updateTime(std::vector<TimemasterSynch_Time>& received);
    virtual bool updateStandbytime(std::vector<TimemasterSynch_Standbytime>& received);
    virtual bool updateAtRequest(std::vector<TimemasterSynch_AtRequest>& received);

    bool isTimeChanged(std::vector<TimemasterSynch_Time>& received);
    bool isStandbytimeChanged(std::vector<TimemasterSynch_Standbytime>& received);

    /// Forgets every stored list; callbacks stay registered.
    void resetDataValues();
    /// All status entries to NO_INFORMATION, without events.
    void resetDataStates();
    /// The identifier itself for 1..12, else 0.
    static std::size_t mapMethodIdToArrayIndex(zd::ServiceMethodId methodId);
    /// Every ERROR raises an event; other states once per change. `force` has no effect.
    void updateErrorStatus(const zd::TransactionId& id, zd::ServiceErrorStatus status, zd::ServiceMethodId methodId,
                           bool force);
    /// Raises an event per change; a repeated IMPLAUSIBLE only with `force`.
    void updateImplausibleStatus(const zd::TransactionId& id, zd::ServiceImplausibleStatus status,
                                 zd::ServiceMethodId methodId, bool force);

    zd::ServiceErrorStatus getErrorStatus(zd::ServiceMethodId methodId) const;
    zd::ServiceImplausibleStatus getImplausibleStatus(zd::ServiceMethodId methodId) const;

protected:
    /// For an implementation's shutdown.
    void clearDataCallbacks();

private:
    /// Callbacks registered on a running or stopped client are called at once.
    bool callOnRegistration();

    client::SentField<TimemasterSynch_CustomerTimeOffset> customerTimeOffsetData;
    client::ReceivedField<TimemasterSynch_Time> timeData;
    client::SentField<TimemasterSynch_NextDstChange> nextDstChangeData;
    client::ReceivedField<TimemasterSynch_Standbytime> standbytimeData;
    client::SentField<TimemasterSynch_AtResponse> atResponseData;
    client::ReceivedField<TimemasterSynch_AtRequest> atRequestData;
    client::MethodStatusTable<METHOD_COUNT> status;
};

}  // namespace hora
