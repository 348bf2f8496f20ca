#pragma once
// Trace target of the bindings: turns an incident and its data into one
// JSON text and hands it to the platform log at the incident's fixed level.
// The level is checked first; nothing is built while it is off.
//
// Threading: any thread; the target holds no mutable state.

#include <string>
#include <utility>

#include "ara/log/logging.h"
#include "ac/com/json/serialization/Serialization_helper.h"

namespace ac {
namespace com {
namespace log {
namespace target {

class Dlt {
public:
    /// `logger` must outlive the target.
    explicit Dlt(const ara::log::Logger& logger) noexcept : logger_(logger) {}
    virtual ~Dlt() = default;
    Dlt(const Dlt&) = delete;
    Dlt& operator=(const Dlt&) = delete;

    /// Writes one record of `incident` with `args` as its data, if the log
    /// accepts Incident::level. Never throws.
    template <class Incident, class... Args>
    void trace(const Incident& incident, Args&&... args) {
        constexpr ara::log::LogLevel level = Incident::level;
        if (!is_log_enabled(level)) {
            return;
        }
        trace_impl(json::serialization::detail::Serialization_helper::serialize(incident, args...), level);
    }

    virtual bool is_log_enabled(ara::log::LogLevel level) const;
    /// Writes `text` as one message; an empty text writes nothing. Levels
    /// other than fatal, error, warn, info and verbose are written as debug.
    virtual void trace_impl(const std::string& text, ara::log::LogLevel level) const;

private:
    const ara::log::Logger& logger_;
};

}  // namespace target
}  // namespace log
}  // namespace com
}  // namespace ac
