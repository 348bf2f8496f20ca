// Fuzz target: reading a `linkLayerShortRange` payload of the navigation data service.
#include "deserialize_fuzz.h"
#include "krg/services/rtd2/datatypes/map_layers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hora_fuzz::deserializeSample<krg::services::rtd2::datatypes::DT_linkLayerShortRange_struct>(data, size);
}
