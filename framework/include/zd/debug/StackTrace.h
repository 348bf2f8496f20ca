#pragma once
// Writes the calling thread's stack to a logger.

#include "zd/Signal.h"
#include "zd/log/LoggerBase.h"

namespace zd {
namespace debug {

/// Logs up to 25 frames, innermost first, one warning record per frame.
/// Not async-signal-safe (it allocates): call it from a normal thread.
void printStackTrace(log::LoggerBase& logger);

/// First the debug record "StackTrace for signal: <name> (<number>)", then
/// the frames as above.
void printStackTrace(Signal signal, log::LoggerBase& logger);

}  // namespace debug
}  // namespace zd
