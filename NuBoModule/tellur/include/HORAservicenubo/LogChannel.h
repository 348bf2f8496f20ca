#pragma once
// Hands the NuBo library's log records to one of the application's loggers.

#include <memory>

#include <Poco/Channel.h>
#include <Poco/Message.h>

#include "zd/log/LoggerBase.h"

namespace HORAservicenubo {

/// Passes each record's text, without source, time or thread, to the
/// logger's operation of the record's priority: fatal 1; error 2 and 3;
/// warning 4; info 5 and 6; debug 7; verbose 8. Other priorities are
/// dropped.
///
/// Threading: `log` runs on every thread that logs through the library and
/// takes no lock of its own; the logger must be safe to call from any thread.
class LogChannel : public Poco::Channel {
public:
    explicit LogChannel(std::shared_ptr<zd::log::LoggerBase> logger) : logger(std::move(logger)) {}

    void log(const Poco::Message& message) override;

protected:
    ~LogChannel() override = default;

private:
    std::shared_ptr<zd::log::LoggerBase> logger;
};

}  // namespace HORAservicenubo
