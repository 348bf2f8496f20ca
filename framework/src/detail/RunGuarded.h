#pragma once
// Runs work on a framework thread so that an exception cannot end the thread.

#include <functional>
#include <memory>

#include "zd/log/LoggerBase.h"

namespace zd {
namespace detail {

/// Runs `work`; an escaping exception is logged as an error
/// "<what>: <exception text>" to `logger` (or the platform's default context
/// when null) and swallowed.
void runGuarded(const std::function<void()>& work, const char* what, const std::shared_ptr<log::LoggerBase>& logger);

}  // namespace detail
}  // namespace zd
