#pragma once
// Brings the process's logging up once, before a test sets its threshold:
// the platform channel takes its threshold from the environment when the
// first platform logger initialises it, which would undo a test's setting.

#include "zd/log/ARALogger.h"
#include "zd/log/LoggerBase.h"

namespace hora {
namespace testing {

struct LoggingReady {
    LoggingReady() {
        zd::log::LoggerBase::initLogging("HORA", "HORA", zd::log::LogLevel::INFO);
        zd::log::ARALogger::initLogging();
    }
};

}  // namespace testing
}  // namespace hora
