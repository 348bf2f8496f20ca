// Fuzz target: reading a `timezoneInformation` payload of the navigation data service.
#include "deserialize_fuzz.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hora_fuzz::deserializeSample<krg::services::rtd2::datatypes::DT_timezoneInformation_struct>(data, size);
}
