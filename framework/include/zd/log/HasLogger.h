#pragma once
// Logging mix-in of every module and service.

#include <memory>

#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

/// Holds the logger of a module or service. Without a logger nothing is
/// enabled and the streams discard what is written to them.
///
/// Threading: `setLogger` before the object's threads start; the log
/// operations from any thread.
class HasLogger {
public:
    virtual ~HasLogger() = default;

    /// Replaces the held logger; the previous one is released.
    virtual void setLogger(std::shared_ptr<LoggerBase> logger);
    virtual bool LogEnabled(LogLevel level);
    virtual LogStream LogFatal();
    virtual LogStream LogError();
    virtual LogStream LogWarn();
    virtual LogStream LogInfo();
    virtual LogStream LogDebug();
    virtual LogStream LogVerbose();

protected:
    const std::shared_ptr<LoggerBase>& getLogger() const { return logger_; }

private:
    LogStream streamOf(LogLevel level);

    std::shared_ptr<LoggerBase> logger_;
};

}  // namespace log
}  // namespace zd
