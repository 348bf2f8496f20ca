#pragma once
// Base of the navigation data service's client: last received time-zone
// information, change detection, callback and method status.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hora/Rtd2Data.h"
#include "hora/ServiceClientField.h"
#include "zd/ServiceClient.h"

namespace hora {

/// Status reports carry no transaction of their own (INVALID_ID), and both
/// error and plausibility are reported once per change.
///
/// Threading as ServiceClientTimemasterSynch.
class ServiceClientRtd2 : public zd::ServiceClient {
public:
    static constexpr zd::ServiceMethodId METHOD_ID__UNKNOWN = 0;
    static constexpr zd::ServiceMethodId METHOD_ID__TIMEZONEINFORMATION = 1;
    static constexpr std::size_t METHOD_COUNT = 2;

    using List = std::shared_ptr<std::vector<Rtd2_TimezoneInformation>>;

    std::uint16_t getServiceId() override { return 0x6122; }

    virtual List getCurrentTimezoneInformation();
    virtual void requestGetTimezoneInformation() = 0;
    virtual void registerTimezoneInformationCallback(std::function<void(List)> callback);
    virtual void subscribeToFields() = 0;
    virtual void unsubscribeToFields() = 0;
    /// True when the list changed (and the callback was called). A list whose
    /// callback throws is not kept: the same list counts as a change again.
    virtual bool updateTimezoneInformation(std::vector<Rtd2_TimezoneInformation>& received);

    bool isTimezoneInformationChanged(std::vector<Rtd2_TimezoneInformation>& received);
    void resetDataValues();
    void resetDataStates();
    /// 1 for METHOD_ID__TIMEZONEINFORMATION, else 0.
    static std::size_t mapMethodIdToArrayIndex(zd::ServiceMethodId methodId);
    void updateErrorStatus(zd::ServiceErrorStatus status, zd::ServiceMethodId methodId, bool force);
    void updateImplausibleStatus(zd::ServiceImplausibleStatus status, zd::ServiceMethodId methodId, bool force);

    zd::ServiceErrorStatus getErrorStatus(zd::ServiceMethodId methodId) const;
    zd::ServiceImplausibleStatus getImplausibleStatus(zd::ServiceMethodId methodId) const;

protected:
    void clearDataCallbacks();

private:
    client::ReceivedField<Rtd2_TimezoneInformation> timezoneInformationData;
    client::MethodStatusTable<METHOD_COUNT> status;
};

}  // namespace hora
