// Fuzz target: reading the untagged certificate output of a key-management reply.
#include "deserialize_fuzz.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

// Documented exceptions end the run quietly; any other aborts through fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lokk::interfaces::typeidaccess::TypeIdAccess::GetCertificate::Output output;
    try {
        ac::com::someip::serialization::Deserializer(std::vector<std::uint8_t>(data, data + size)).deserialize(output);
    } catch (const std::exception& e) {
        if (!hora_fuzz::documented(e)) {
            hora_fuzz::fail(e.what());
        }
        return 0;
    }
    // A certificate read from size bytes leaves at least four of them unused, so an input under
    // four bytes that reads at all is a violation; the trace afterwards must not throw.
    if (size < 4 || output.certificate.size() > size - 4) {
        hora_fuzz::fail("certificate longer than the payload");
    }
    (void)ac::com::json::serialization::detail::Serialization_helper::serialize(
        ac::com::cpp_binding::log::incidents::Method_call_response_rx{{"fuzz", "1"}, 0, 0}, output);
    return 0;
}
