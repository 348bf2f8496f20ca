#pragma once
// The client of the navigation data service: its time-zone information.

#include <vector>

#include "hora/ServiceClientRtd2.h"
#include "hora/client/SubscribingClient.h"
#include "krg/services/rtd2/proxy/Rtd2Proxy.h"

namespace hora {

namespace rtd2 = krg::services::rtd2;

/// Finds the service, subscribes `timezoneInformation` (its map layers are
/// left alone), logs every converted record at verbose level and hands every
/// changed list to the base class, whose callback enters the core directly.
///
/// Threading: see client::SubscribingClient. Always owned by a shared pointer.
class ServiceClientRtd2Impl : public client::SubscribingClient<ServiceClientRtd2, rtd2::Rtd2, rtd2::proxy::Rtd2Proxy> {
public:
    ServiceClientRtd2Impl();
    ~ServiceClientRtd2Impl() override;

    void requestGetTimezoneInformation() override {}
    void subscribeToFields() override;
    void unsubscribeToFields() override;
    virtual void receivedTimezoneInformation();

    static Rtd2_TimezoneInformation mapToInternal(const rtd2::datatypes::DT_timezoneInformation_struct& value);
    static Rtd2_TimezoneInformationStruct mapToInternal(const rtd2::datatypes::DT_timezoneInformation& value);
    static Rtd2_TimezoneInformationType mapToInternal(const rtd2::datatypes::DT_timezoneInformationType& value);
    static Rtd2_Timezone mapToInternal(const rtd2::datatypes::DT_timezone& value);
    static rtd2::datatypes::DT_timezoneInformation_struct mapToExternal(const Rtd2_TimezoneInformation& value);
    static rtd2::datatypes::DT_timezoneInformation mapToExternal(const Rtd2_TimezoneInformationStruct& value);
    static rtd2::datatypes::DT_timezoneInformationType mapToExternal(const Rtd2_TimezoneInformationType& value);
    static rtd2::datatypes::DT_timezone mapToExternal(const Rtd2_Timezone& value);

protected:
    bool checkReceivedTimezoneInformation();
    void processReceivedTimezoneInformation();

private:
    std::vector<Rtd2_TimezoneInformation> timezoneConversion;
};

}  // namespace hora
