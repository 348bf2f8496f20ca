#pragma once
// Source of the loggers handed to modules.

#include <memory>
#include <string>

#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

/// Threading: any thread, as each implementation states.
class LoggerFactoryBase {
public:
    virtual ~LoggerFactoryBase() = default;
    /// A logger for the log context `context`.
    virtual std::shared_ptr<LoggerBase> getLogger(const std::string& context) const = 0;
};

}  // namespace log
}  // namespace zd
