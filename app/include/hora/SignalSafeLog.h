#pragma once
// Log records written from inside a signal handler.

#include <cstdint>

namespace hora {
namespace signalsafe {

/// Captures what the writers below need later: the local-time offset for the
/// record timestamps, and one warm-up of the stack unwinder (its first use
/// may load a library and allocate, which a signal handler must not do).
/// Main thread, before the signal handlers are installed.
void prepare();

/// Writes one record to stderr in the log channel's line layout
/// (time, application id "HORA", context, level, text), built from `parts`
/// in order (null parts are skipped). Uses a fixed stack buffer and write(2)
/// only: async-signal-safe. `level` is the channel's level word ("info").
void writeRecord(const char* context, const char* level, const char* const* parts, int count);

/// Formats `value` in decimal into `buffer` (at least 24 bytes); returns it.
const char* formatDecimal(std::int64_t value, char* buffer);

/// Writes the calling thread's stack (at most 25 frames) to stderr, one frame
/// per line. Async-signal-safe after `prepare`.
void writeStackFrames();

}  // namespace signalsafe
}  // namespace hora
