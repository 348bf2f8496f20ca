/*
 * Names a process signal for logs by its number, and streams it as name plus number.
 */
#include "zd/Signal.h"

#include "zd/log/LogStream.h"

namespace zd {

const char* getSignalName(Signal signal) {
    // Linux numbering on this processor family. 17 keeps its historical
    // spelling, which log readers search for.
    static const char* const names[] = {
        nullptr,     "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",    "SIGTRAP", "SIGABRT", "SIGBUS",
        "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",   "SIGPIPE", "SIGALRM", "SIGTERM",
        "SIGSTKFLT", "SICHLD",  "SIGCONT",   "SIGSTOP", "SIGTSTP",   "SIGTTIN", "SIGTTOU", "SIGURG",
        "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH",  "SIGIO",   "SIGPWR",  "SIGSYS",
    };
    // The number indexes the table directly, so slot 0 is never reached; for example 15 gives
    // "SIGTERM".
    const int number = static_cast<int>(signal);
    // Numbers outside 1..31, real-time signals included, have no table entry.
    if (number < 1 || number > 31) return "UNKNOWN SIGNAL";
    return names[number];
}

// Writes for example "SIGTERM (15)".
log::LogStream& operator<<(log::LogStream& stream, Signal signal) {
    stream << getSignalName(signal) << " (" << static_cast<int>(signal) << ")";
    return stream;
}

}  // namespace zd
