#pragma once
// UDS data identifier 1187 (error values received from SOME/IP services) as a SOME/IP service interface.

#include "krg/services/diag/Uds_did.h"

namespace krg {
namespace services {
namespace diag {
namespace d_1187 {

struct DataIdentifier_HORASomeipDataBusServiceErrorValueReceived {
    static constexpr const char* service_name = "krg::services::diag::d_1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived";
    static constexpr const char* uds_service_failed_text = "DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::UDSServiceFailed::2";

    using UDSServiceFailed = Uds_service_failed<DataIdentifier_HORASomeipDataBusServiceErrorValueReceived>;
    struct Cancel : Cancel_method {};
    struct Read : Read_method<DataIdentifier_HORASomeipDataBusServiceErrorValueReceived, Counted_record_output> {};
};

}  // namespace d_1187
}  // namespace diag
}  // namespace services
}  // namespace krg
