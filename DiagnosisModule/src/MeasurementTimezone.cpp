/*
 * Answers reads of the time-zone measurement from the state manager's time-zone and
 * daylight-saving offsets, through DiagMappers::mapTimezone. An empty result stands for not coded
 * or no state manager. The skeleton's Read copies that result into a fixed-size record.
 */
#include "hora/diag/MeasurementTimezone.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "hora/DiagMappers.h"

namespace hora {
namespace diag {

// Returns empty when the coding flag is off or no state manager is set. The DST offset is added
// only while DST is active: for example 60 plus 60 gives 120.
std::vector<unsigned char> MeasurementTimezone::getMeasurementValue() {
    if (!getCodingAssembly()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stateManager_) return {};
    std::int32_t offset = stateManager_->getTimeZoneOffset();
    if (stateManager_->getDstActive()) offset += stateManager_->getDstOffset();
    return DiagMappers::mapTimezone(offset);
}

void MeasurementTimezone::setStateManager(std::shared_ptr<StateManagerInterface> stateManager) {
    // Rejects null before taking the lock, leaving the previous manager in place.
    if (!stateManager) throw std::invalid_argument("State manager is null!");
    std::lock_guard<std::mutex> lock(mutex_);
    stateManager_ = std::move(stateManager);
}

MeasurementTimezoneImpl::MeasurementTimezoneImpl(eb::com::runtime::Instance_id instance,
                                                 ac::com::cpp_binding::Method_call_processing_mode mode)
    : DataIdentifier_TimezoneSkeleton(std::move(instance), mode) {}

eb::com::Future<void> MeasurementTimezoneImpl::Cancel(const krg::services::diag::MetaInfo&) {
    throw std::runtime_error("MeasurementTimezoneImpl::Cancel not implemented");
}

eb::com::Future<MeasurementTimezoneImpl::Output> MeasurementTimezoneImpl::Read(const krg::services::diag::MetaInfo&) {
    const std::vector<unsigned char> value = getMeasurementValue();
    Output output;
    // Copies at most the record's size; a shorter or empty value leaves the rest of the record as
    // the default-constructed Output holds it.
    std::copy_n(value.begin(), std::min(value.size(), output.dataRecord.size()), output.dataRecord.begin());
    return eb::com::make_ready_future(output);
}

void MeasurementTimezoneImpl::startService() { OfferService(); }

void MeasurementTimezoneImpl::stopService() { StopOfferService(); }

}  // namespace diag
}  // namespace hora
