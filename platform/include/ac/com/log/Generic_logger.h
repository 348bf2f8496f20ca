#pragma once
// Trace target of the communication binding: JSON trace records handed to the
// platform log as one message each, at the record kind's fixed level.
//
// Threading: any thread. The process-wide loggers live until the process ends,
// so reply handlers and cleanups may keep them by reference.

#include <string>

#include "ara/log/logging.h"

namespace ac {
namespace com {
namespace log {
namespace target {

class Dlt {
public:
    explicit Dlt(ara::log::Logger& logger) : m_logger(logger) {}
    virtual ~Dlt() = default;

    virtual bool is_log_enabled(ara::log::LogLevel level) const { return m_logger.IsLogEnabled(level); }

    /// Writes `text` at `level`; an empty text writes nothing. Levels other
    /// than fatal, error, warning, info and verbose are written as debug.
    virtual void trace_impl(const std::string& text, ara::log::LogLevel level) const;

    ara::log::Logger& logger() const noexcept { return m_logger; }

private:
    ara::log::Logger& m_logger;
};

}  // namespace target

class Generic_logger : public target::Dlt {
public:
    using target::Dlt::Dlt;
};

}  // namespace log

namespace cpp_binding {
/// Process-wide trace target of the binding (log context "ACOM").
log::Generic_logger& logger();
}  // namespace cpp_binding

}  // namespace com
}  // namespace ac

namespace ara {
namespace com {
/// Process-wide trace target of the service clients' searches (log context "ACOM").
ac::com::log::Generic_logger& logger();
}  // namespace com
}  // namespace ara
