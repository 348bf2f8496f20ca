#pragma once
// Skeleton of the data identifier 1187 service: offered under an instance,
// it hands `Cancel` and `Read` to the implementation's overrides (see
// Did_skeleton for answers, traces and threads).

#include "krg/services/diag/d_1187/DataIdentifier_HORASomeipDataBusServiceErrorValueReceived.h"
#include "krg/services/diag/skeleton/Did_skeleton.h"

HORA_DID_PROVIDED_SERVICE(krg::services::diag::d_1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived)

namespace krg {
namespace services {
namespace diag {
namespace d_1187 {
namespace skeleton {

class DataIdentifier_HORASomeipDataBusServiceErrorValueReceivedSkeleton : public diag::skeleton::Did_skeleton<DataIdentifier_HORASomeipDataBusServiceErrorValueReceived> {
public:
    using Did_skeleton::Did_skeleton;
};

}  // namespace skeleton
}  // namespace d_1187
}  // namespace diag
}  // namespace services
}  // namespace krg
