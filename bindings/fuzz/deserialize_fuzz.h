#pragma once
// Shared body of the payload fuzz targets. Properties checked on every input:
// - reading never crashes and throws only the documented exceptions with
//   their documented texts;
// - a payload that reads writes back to bytes that read to a value which
//   writes the same bytes again;
// - tracing the value never throws.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/json/serialization/Serialization_helper.h"
#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"

namespace hora_fuzz {

inline bool documented(const std::exception& e) {
    static const char* const texts[] = {
        "Read beyond the end of the data buffer",
        "Seek beyond the end of the data buffer",
        "Deserialization calculated invalid end position.",
        "Deserialization detected std::size_t overflow.",
        ("Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
         "mismatch between the data models of sender and receiver."),
        "Invalid source tag wire type",
    };
    const bool knownType = dynamic_cast<const std::out_of_range*>(&e) != nullptr ||
                           dynamic_cast<const std::overflow_error*>(&e) != nullptr ||
                           dynamic_cast<const std::runtime_error*>(&e) != nullptr;
    if (!knownType) {
        return false;
    }
    for (const char* text : texts) {
        if (std::strcmp(e.what(), text) == 0) {
            return true;
        }
    }
    return false;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

template <class T>
int deserializeSample(const std::uint8_t* data, std::size_t size) {
    using namespace ac::com::someip::serialization;
    std::vector<T> sample;
    try {
        Deserializer(std::vector<std::uint8_t>(data, data + size)).deserialize(sample);
    } catch (const std::exception& e) {
        if (!documented(e)) {
            fail(e.what());
        }
        return 0;
    }
    // Compared as written bytes, not with ==: a float member may hold a NaN,
    // which reads back bit for bit but never equals itself.
    std::vector<std::uint8_t> wire;
    Serializer(wire).serialize(sample);
    std::vector<T> again;
    Deserializer(std::vector<std::uint8_t>(wire)).deserialize(again);
    std::vector<std::uint8_t> rewritten;
    Serializer(rewritten).serialize(again);
    if (rewritten != wire) {
        fail("value changed after writing and reading back");
    }
    (void)ac::com::json::serialization::detail::Serialization_helper::serialize(
        ac::com::cpp_binding::log::incidents::Event_update_rx{{"fuzz", "1"}, 0}, sample);
    return 0;
}

}  // namespace hora_fuzz
