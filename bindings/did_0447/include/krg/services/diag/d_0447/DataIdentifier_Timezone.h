#pragma once
// UDS data identifier 0447 (time zone: nine ASCII bytes) as a SOME/IP service interface.

#include "krg/services/diag/Uds_did.h"

namespace krg {
namespace services {
namespace diag {
namespace d_0447 {

struct DataIdentifier_Timezone {
    static constexpr const char* service_name = "krg::services::diag::d_0447::DataIdentifier_Timezone";
    static constexpr const char* uds_service_failed_text = "DataIdentifier_Timezone::UDSServiceFailed::2";

    using UDSServiceFailed = Uds_service_failed<DataIdentifier_Timezone>;
    struct Cancel : Cancel_method {};
    struct Read : Read_method<DataIdentifier_Timezone, Fixed_record_output> {};
};

}  // namespace d_0447
}  // namespace diag
}  // namespace services
}  // namespace krg
