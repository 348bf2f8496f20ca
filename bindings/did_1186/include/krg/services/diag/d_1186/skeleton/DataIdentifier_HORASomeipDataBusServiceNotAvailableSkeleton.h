#pragma once
// Skeleton of the data identifier 1186 service: offered under an instance,
// it hands `Cancel` and `Read` to the implementation's overrides (see
// Did_skeleton for answers, traces and threads).

#include "krg/services/diag/d_1186/DataIdentifier_HORASomeipDataBusServiceNotAvailable.h"
#include "krg/services/diag/skeleton/Did_skeleton.h"

HORA_DID_PROVIDED_SERVICE(krg::services::diag::d_1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable)

namespace krg {
namespace services {
namespace diag {
namespace d_1186 {
namespace skeleton {

class DataIdentifier_HORASomeipDataBusServiceNotAvailableSkeleton : public diag::skeleton::Did_skeleton<DataIdentifier_HORASomeipDataBusServiceNotAvailable> {
public:
    using Did_skeleton::Did_skeleton;
};

}  // namespace skeleton
}  // namespace d_1186
}  // namespace diag
}  // namespace services
}  // namespace krg
