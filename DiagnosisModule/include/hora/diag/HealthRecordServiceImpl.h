#pragma once
// The services of the data identifiers 1186, 1187 and 1188: the value class
// behind the identifier's skeleton.

#include "hora/diag/HealthRecordMeasurement.h"
#include "krg/services/diag/d_1186/skeleton/DataIdentifier_HORASomeipDataBusServiceNotAvailableSkeleton.h"
#include "krg/services/diag/d_1187/skeleton/DataIdentifier_HORASomeipDataBusServiceErrorValueReceivedSkeleton.h"
#include "krg/services/diag/d_1188/skeleton/DataIdentifier_HORASomeipDataBusServiceImplausibleSkeleton.h"

namespace hora {
namespace diag {

/// Offered between start and stop. `Read` answers the record's first byte
/// as `count` and the rest as `dataRecord` (count 0 and no data when the
/// first byte is 0); `Cancel` answers at once, as nothing is ever pending.
/// Stop it before destroying it: destruction withdraws at most this object's
/// own offer, never another object's.
template <class Value, class Skeleton>
class HealthRecordServiceImpl : public Value, public Skeleton {
public:
    using Output = typename Skeleton::Interface::Read::Output;

    HealthRecordServiceImpl(eb::com::runtime::Instance_id instance,
                            ac::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instance), mode) {}

    eb::com::Future<typename Skeleton::Interface::Read::Output> Read(
        const krg::services::diag::MetaInfo& /*metaInfo*/) override {
        const std::vector<unsigned char> value = this->getMeasurementValue();
        Output output;
        if (!value.empty() && value.front() != 0) {
            output.count = value.front();
            output.dataRecord.assign(value.begin() + 1, value.end());
        }
        return eb::com::make_ready_future(std::move(output));
    }

    eb::com::Future<void> Cancel(const krg::services::diag::MetaInfo& /*metaInfo*/) override {
        eb::com::Promise<void> done;
        done.set_value();
        return done.get_future();
    }

protected:
    void startService() override { this->OfferService(); }
    void stopService() override { this->StopOfferService(); }
};

class MeasurementServiceNotAvailableServiceImpl
    : public HealthRecordServiceImpl<
          MeasurementServiceNotAvailableService,
          krg::services::diag::d_1186::skeleton::DataIdentifier_HORASomeipDataBusServiceNotAvailableSkeleton> {
public:
    using HealthRecordServiceImpl::HealthRecordServiceImpl;
};

class MeasurementErrorServiceImpl
    : public HealthRecordServiceImpl<
          MeasurementErrorService,
          krg::services::diag::d_1187::skeleton::DataIdentifier_HORASomeipDataBusServiceErrorValueReceivedSkeleton> {
public:
    using HealthRecordServiceImpl::HealthRecordServiceImpl;
};

class MeasurementImplausibleServiceImpl
    : public HealthRecordServiceImpl<
          MeasurementImplausibleService,
          krg::services::diag::d_1188::skeleton::DataIdentifier_HORASomeipDataBusServiceImplausibleSkeleton> {
public:
    using HealthRecordServiceImpl::HealthRecordServiceImpl;
};

}  // namespace diag
}  // namespace hora
