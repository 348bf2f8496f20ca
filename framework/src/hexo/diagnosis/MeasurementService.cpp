#include "zd/hexo/diagnosis/MeasurementService.h"

namespace zd {
namespace hexo {
namespace diagnosis {

std::vector<unsigned char> MeasurementService::getMeasurementValue() { return {}; }

}  // namespace diagnosis
}  // namespace hexo
}  // namespace zd
