#pragma once
// POSIX signal numbers and their names in log records.

#include <string>

namespace zd {

namespace log {
class LogStream;
}

/// A POSIX signal number.
enum class Signal : int {};

/// The Linux name of the signal ("SIGTERM", ...), "UNKNOWN SIGNAL" for
/// numbers outside 1..31.
const char* getSignalName(Signal signal);

/// Writes the signal's name, " (", its number and ")": "SIGTERM (15)".
log::LogStream& operator<<(log::LogStream& stream, Signal signal);

}  // namespace zd
