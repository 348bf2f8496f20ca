#pragma once
// Severity of a log record and the filter level of a logger.

#include <cstdint>

namespace zd {
namespace log {

/// A logger of level N emits records of the levels 1 to N; a record's own
/// level is never OFF.
enum class LogLevel : std::uint8_t {
    OFF = 0,
    FATAL = 1,
    ERROR = 2,
    WARN = 3,
    INFO = 4,
    DEBUG = 5,
    VERBOSE = 6,
};

}  // namespace log
}  // namespace zd
