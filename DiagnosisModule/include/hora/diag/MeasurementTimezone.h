#pragma once
// Data identifier 0447: the time zone of the customer time as nine ASCII
// bytes, "UTC+hh:mm" or "UTC-hh:mm", daylight saving time included.

#include <memory>
#include <mutex>
#include <vector>

#include "hora/DiagTimezoneServiceInterface.h"
#include "krg/services/diag/d_0447/skeleton/DataIdentifier_TimezoneSkeleton.h"

namespace hora {
namespace diag {

/// The value; knows nothing of SOME/IP.
///
/// Threading: `getMeasurementValue` on platform threads, several at once;
/// `setStateManager` before the service is offered. The three reads of the
/// state manager are separate calls, not one snapshot.
class MeasurementTimezone : public DiagTimezoneServiceInterface {
public:
    /// Empty while the coding-assembly flag is false (and without a state manager).
    std::vector<unsigned char> getMeasurementValue() override;
    void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) override;

private:
    std::mutex mutex_;
    std::shared_ptr<StateManagerInterface> stateManager_;
};

/// Offered under its instance between start and stop. `Read` answers the
/// nine bytes (nine zero bytes while the value is not available); `Cancel`
/// is not supported and fails. Stop it before destroying it: destruction
/// withdraws at most this object's own offer, never another object's.
class MeasurementTimezoneImpl : public MeasurementTimezone,
                                public krg::services::diag::d_0447::skeleton::DataIdentifier_TimezoneSkeleton {
public:
    using Output = krg::services::diag::d_0447::DataIdentifier_Timezone::Read::Output;

    MeasurementTimezoneImpl(eb::com::runtime::Instance_id instance,
                            ac::com::cpp_binding::Method_call_processing_mode mode);

    /// @throws std::runtime_error "MeasurementTimezoneImpl::Cancel not implemented".
    eb::com::Future<void> Cancel(const krg::services::diag::MetaInfo& metaInfo) override;
    eb::com::Future<Output> Read(const krg::services::diag::MetaInfo& metaInfo) override;

protected:
    void startService() override;
    void stopService() override;
};

}  // namespace diag
}  // namespace hora
