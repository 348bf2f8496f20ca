/*
 * Sends trace text to an ara::log logger: empty text sends nothing, and levels outside a fixed set
 * are turned into debug.
 */
#include "ac/com/log/target/Dlt.h"

namespace ac {
namespace com {
namespace log {
namespace target {

bool Dlt::is_log_enabled(ara::log::LogLevel level) const { return logger_.IsLogEnabled(level); }

void Dlt::trace_impl(const std::string& text, ara::log::LogLevel level) const {
    if (text.empty()) {
        return;
    }
    using ara::log::LogLevel;
    switch (level) {
        case LogLevel::kFatal:
        case LogLevel::kError:
        case LogLevel::kWarn:
        case LogLevel::kInfo:
        case LogLevel::kVerbose:
            break;
        // Any other level, kDebug itself included, is written as kDebug.
        default:
            level = LogLevel::kDebug;
    }
    ara::log::LogStream stream(logger_, level);
    stream << text.c_str();
}

}  // namespace target
}  // namespace log
}  // namespace com
}  // namespace ac
