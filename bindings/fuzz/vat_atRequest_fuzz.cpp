// Fuzz target: reading a payload of krg::services::verifyauthentictime::datatypes::DT_atRequest_struct.
#include "deserialize_fuzz.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atRequest_struct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Hands each fuzzer-provided byte buffer to the shared deserializeSample helper for the
    // at-request payload type and returns its result unchanged.
    return hora_fuzz::deserializeSample<krg::services::verifyauthentictime::datatypes::DT_atRequest_struct>(data, size);
}
