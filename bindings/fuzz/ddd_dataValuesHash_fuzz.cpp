// Fuzz target: reading a dataValuesHash notification of the data distribution service.
#include "deserialize_fuzz.h"
#include "krg/services/diagnosticdatadistribution/datatypes/DT_dataValuesHash_struct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hora_fuzz::deserializeSample<krg::services::diagnosticdatadistribution::datatypes::DT_dataValuesHash_struct>(
        data, size);
}
