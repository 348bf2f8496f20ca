#pragma once
// Base of the diagnostic services that provide the value of a data identifier.

#include <atomic>
#include <cstdint>
#include <vector>

#include "zd/hexo/diagnosis/DiagnosisService.h"

namespace zd {
namespace hexo {
namespace diagnosis {

class MeasurementService : public DiagnosisService {
public:
    static constexpr std::uint16_t DEFAULT_MEASUREMENT_VECTOR_MAX_LENGTH = 256;

    /// The data identifier's value; empty here. A derived service keeps it
    /// within getMeasurementVectorMaxLength() bytes.
    virtual std::vector<unsigned char> getMeasurementValue();

    void setMeasurementVectorMaxLength(unsigned short length) { measurementVectorMaxLength_ = length; }
    unsigned short getMeasurementVectorMaxLength() const { return measurementVectorMaxLength_.load(); }

private:
    std::atomic<std::uint16_t> measurementVectorMaxLength_{DEFAULT_MEASUREMENT_VECTOR_MAX_LENGTH};
};

}  // namespace diagnosis
}  // namespace hexo
}  // namespace zd
