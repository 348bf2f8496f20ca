#pragma once
// Building and writing trace records of binding traffic:
//   {"1_incident": {...}, "2_data": {"1_<word>": ...}}
// A record is built only when the target accepts its level; a failure while
// building makes it empty (nothing written); a failure while dumping writes
// the JSON library's error text in its place.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ac/com/log/Generic_logger.h"

namespace ac {
namespace com {
namespace log {

/// The incident object with "1_id", "2_service_id" and "3_instance_id".
nlohmann::json incident(const char* id, const std::string& service_id, const std::string& instance_id);

/// Text of a record; the error text of the JSON library when dumping fails.
std::string dump_record(const nlohmann::json& record);

/// Writes a record at `level` when enabled. `build` fills the record (a JSON
/// object) and may throw; then nothing is written.
template <class Build>
void trace_if_enabled(const target::Dlt& target, ara::log::LogLevel level, Build&& build) {
    if (!target.is_log_enabled(level)) return;
    std::string text;
    try {
        nlohmann::json record = nlohmann::json::object();
        build(record);
        text = dump_record(record);
    } catch (...) {
        text.clear();
    }
    target.trace_impl(text, level);
}

}  // namespace log
}  // namespace com
}  // namespace ac
