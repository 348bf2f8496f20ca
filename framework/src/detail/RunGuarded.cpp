/*
 * Runs work and turns any exception it throws into one error log line, so that the calling
 * framework thread keeps running.
 */
#include "detail/RunGuarded.h"

#include <exception>
#include <string>

#include "ara/log/logging.h"

namespace zd {
namespace detail {

namespace {

// noexcept with a catch-all, because it runs inside runGuarded's handlers, where a throwing logger
// would otherwise escape after all.
void report(const std::string& text, const std::shared_ptr<log::LoggerBase>& logger) noexcept {
    try {
        if (logger) {
            logger->error(text);
        } else {
            // With no logger given, the text goes to the platform's default log context.
            ara::log::LogError() << text;
        }
    } catch (...) {
        // Nothing is left to report a failing logger to.
    }
}

}  // namespace

void runGuarded(const std::function<void()>& work, const char* what, const std::shared_ptr<log::LoggerBase>& logger) {
    try {
        work();
    } catch (const std::exception& e) {
        // Standard exceptions contribute their what() text; anything else is reported as an
        // unknown exception.
        report(std::string(what) + ": " + e.what(), logger);
    } catch (...) {
        report(std::string(what) + ": unknown exception", logger);
    }
}

}  // namespace detail
}  // namespace zd
