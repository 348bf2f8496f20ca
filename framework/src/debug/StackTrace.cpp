#include "zd/debug/StackTrace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace zd {
namespace debug {

namespace {
constexpr int MAX_FRAMES = 25;
}

void printStackTrace(log::LoggerBase& logger) {
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // One allocation holds the array and the texts; free it even if logging throws.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols) return;
    for (int i = 0; i < count; ++i) {
        if (symbols.get()[i] != nullptr) logger.warning(symbols.get()[i]);
    }
}

void printStackTrace(Signal signal, log::LoggerBase& logger) {
    logger.getLogStream(log::LogLevel::DEBUG)
        << "StackTrace for signal: " << signal;
    printStackTrace(logger);
}

}  // namespace debug
}  // namespace zd
