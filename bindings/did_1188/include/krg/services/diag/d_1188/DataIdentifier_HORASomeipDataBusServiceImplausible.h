#pragma once
// UDS data identifier 1188 (implausible values received from SOME/IP services) as a SOME/IP service interface.

#include "krg/services/diag/Uds_did.h"

namespace krg {
namespace services {
namespace diag {
namespace d_1188 {

struct DataIdentifier_HORASomeipDataBusServiceImplausible {
    static constexpr const char* service_name = "krg::services::diag::d_1188::DataIdentifier_HORASomeipDataBusServiceImplausible";
    static constexpr const char* uds_service_failed_text = "DataIdentifier_HORASomeipDataBusServiceImplausible::UDSServiceFailed::2";

    using UDSServiceFailed = Uds_service_failed<DataIdentifier_HORASomeipDataBusServiceImplausible>;
    struct Cancel : Cancel_method {};
    struct Read : Read_method<DataIdentifier_HORASomeipDataBusServiceImplausible, Counted_record_output> {};
};

}  // namespace d_1188
}  // namespace diag
}  // namespace services
}  // namespace krg
