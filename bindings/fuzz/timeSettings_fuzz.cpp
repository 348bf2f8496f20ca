// Fuzz target: reading a payload of krg::services::time::datatypes::DT_timeSettings_struct.
#include "deserialize_fuzz.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hora_fuzz::deserializeSample<krg::services::time::datatypes::DT_timeSettings_struct>(data, size);
}
