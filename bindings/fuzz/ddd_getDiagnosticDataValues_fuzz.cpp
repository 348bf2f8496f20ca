// Fuzz target: reading the reply of getDiagnosticDataValues. A reply that
// reads writes back to bytes that read to the same result.
#include "deserialize_fuzz.h"
#include "krg/services/diagnosticdatadistribution/proxy/DiagnosticDataDistributionProxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ddd = krg::services::diagnosticdatadistribution;
    using Traits = ac::com::cpp_binding::Method_traits<ddd::DiagnosticDataDistribution::getDiagnosticDataValues>;
    ddd::DiagnosticValues_output output;
    try {
        // Reads the reply through the method's traits; documented exceptions end the run, others
        // abort.
        output = Traits::deserialize(std::vector<std::uint8_t>(data, data + size));
    } catch (const std::exception& e) {
        if (!hora_fuzz::documented(e)) {
            hora_fuzz::fail(e.what());
        }
        return 0;
    }
    // The value bytes come out of the input, so they cannot outnumber its bytes.
    if (output.result.dataValues.size() > size) {
        hora_fuzz::fail("values longer than the payload");
    }
    std::vector<std::uint8_t> wire;
    ac::com::someip::serialization::Serializer(wire).serialize(output);
    // Unlike deserializeSample, the round trip is checked by comparing read values with ==, not
    // written bytes; tracing the result afterwards must not throw.
    if (!(Traits::deserialize(std::move(wire)) == output)) {
        hora_fuzz::fail("result changed after writing and reading back");
    }
    (void)ac::com::json::serialization::detail::Serialization_helper::serialize(
        ac::com::cpp_binding::log::incidents::Method_call_response_rx{{"fuzz", "1"}, 1, 0}, output.result);
    return 0;
}
