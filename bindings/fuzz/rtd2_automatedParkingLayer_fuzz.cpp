// Fuzz target: reading a `automatedParkingLayer` payload of the navigation data service.
#include "deserialize_fuzz.h"
#include "krg/services/rtd2/datatypes/map_layers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return hora_fuzz::deserializeSample<krg::services::rtd2::datatypes::DT_automatedParkingLayer_struct>(data, size);
}
