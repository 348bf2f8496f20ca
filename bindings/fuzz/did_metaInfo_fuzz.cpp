// Fuzz target: reading the map of texts that every data identifier request
// carries. A map that reads, written again entry by entry, reads the same.
#include "deserialize_fuzz.h"
#include "krg/services/diag/Uds_did.h"

namespace {
// Writes n as four bytes, most significant first: n = 5 gives 00 00 00 05; bits above the lowest
// 32 are dropped.
void put_length(std::vector<std::uint8_t>& out, std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    krg::services::diag::MetaInfo map;
    try {
        ac::com::someip::serialization::Deserializer(std::vector<std::uint8_t>(data, data + size)).deserialize(map);
    } catch (const std::exception& e) {
        if (!hora_fuzz::documented(e)) {
            hora_fuzz::fail(e.what());
        }
        return 0;
    }
    std::vector<std::uint8_t> entries;
    // Rebuilds the entry bytes as each key then value, each preceded by its four-byte length, in
    // the map's iteration order.
    for (const auto& entry : map) {
        for (const std::string* text : {&entry.first, &entry.second}) {
            put_length(entries, text->size());
            entries.insert(entries.end(), text->begin(), text->end());
        }
    }
    // Those entries plus the four-byte outer length came out of the input, so they cannot exceed
    // its size.
    if (entries.size() + 4 > size) {
        hora_fuzz::fail("entries longer than the payload");
    }
    std::vector<std::uint8_t> wire;
    put_length(wire, entries.size());
    wire.insert(wire.end(), entries.begin(), entries.end());
    krg::services::diag::MetaInfo again;
    // Not wrapped in try, so any exception from reading the rebuilt bytes ends the run as a crash.
    ac::com::someip::serialization::Deserializer(std::move(wire)).deserialize(again);
    if (again != map) {
        hora_fuzz::fail("map changed after writing and reading back");
    }
    (void)ac::com::json::serialization::detail::Serialization_helper::serialize(
        ac::com::cpp_binding::log::incidents::Method_call_request_process{{"fuzz", "1"}, 1, 0}, map);
    return 0;
}
