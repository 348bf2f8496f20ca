/*
 * Logging helpers for the communication stack. A DLT target writes non-empty text at a level,
 * turning unlisted levels into debug. JSON incident records carry service and instance ids and are
 * dumped to text without throwing. One process-wide binding logger is shared under both the ac and
 * ara namespaces.
 */
#include "ac/com/log/trace.h"

#include <exception>

namespace ac {
namespace com {
namespace log {

void target::Dlt::trace_impl(const std::string& text, ara::log::LogLevel level) const {
    if (text.empty()) return;
    using ara::log::LogLevel;
    switch (level) {
        case LogLevel::kFatal:
        case LogLevel::kError:
        case LogLevel::kWarn:
        case LogLevel::kInfo:
        case LogLevel::kVerbose:
            break;
        default:
            // Every level other than the five listed, debug included, is logged as debug.
            level = LogLevel::kDebug;
    }
    ara::log::LogStream stream(m_logger, level);
    stream << text.c_str();
}

nlohmann::json incident(const char* id, const std::string& service_id, const std::string& instance_id) {
    nlohmann::json j = nlohmann::json::object();
    j["1_id"] = id;
    // The numeric key prefixes fix the order, because nlohmann::json's default object sorts keys:
    // "1_id" comes before "2_service_id", which comes before "3_instance_id".
    j["2_service_id"] = {{"1_id", "Service_id"}, {"string", service_id}};
    j["3_instance_id"] = {{"1_id", "Instance_id"}, {"2_string", instance_id}};
    return j;
}

std::string dump_record(const nlohmann::json& record) {
    try {
        // dump() throws type_error, for example on invalid UTF-8; the exception text is returned
        // instead.
        return record.dump();
    } catch (const std::exception& e) {
        const char* what = e.what();
        return what ? std::string(what) : std::string();
    }
}

}  // namespace log

namespace cpp_binding {
log::Generic_logger& logger() {
    // A function-local static is created once, on the first call, thread-safely.
    static log::Generic_logger instance(ara::log::CreateLogger("ACOM", "communication binding"));
    return instance;
}
}  // namespace cpp_binding

}  // namespace com
}  // namespace ac

namespace ara {
namespace com {
// Forwards here so both names share one logger instance.
ac::com::log::Generic_logger& logger() { return ac::com::cpp_binding::logger(); }
}  // namespace com
}  // namespace ara
