#pragma once
// UDS data identifier 1186 (SOME/IP services not available) as a SOME/IP service interface.

#include "krg/services/diag/Uds_did.h"

namespace krg {
namespace services {
namespace diag {
namespace d_1186 {

struct DataIdentifier_HORASomeipDataBusServiceNotAvailable {
    static constexpr const char* service_name = "krg::services::diag::d_1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable";
    static constexpr const char* uds_service_failed_text = "DataIdentifier_HORASomeipDataBusServiceNotAvailable::UDSServiceFailed::2";

    using UDSServiceFailed = Uds_service_failed<DataIdentifier_HORASomeipDataBusServiceNotAvailable>;
    struct Cancel : Cancel_method {};
    struct Read : Read_method<DataIdentifier_HORASomeipDataBusServiceNotAvailable, Counted_record_output> {};
};

}  // namespace d_1186
}  // namespace diag
}  // namespace services
}  // namespace krg
