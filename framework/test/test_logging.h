#pragma once
// Process-wide logging set-up shared by the framework tests.

#include <memory>
#include <string>

#include "zd/log/ARALogger.h"
#include "zd/log/LoggerBase.h"

namespace zd {
namespace testing {

/// Sets up logging as the application does; harmless when already done.
inline void ensureLogging() { zd::log::LoggerBase::initLogging("HORA", "HORA", zd::log::LogLevel::INFO); }

/// A platform logger of `context`, with logging set up first.
inline std::shared_ptr<zd::log::LoggerBase> makeLogger(const std::string& context) {
    ensureLogging();
    return std::make_shared<zd::log::ARALogger>(context);
}

}  // namespace testing
}  // namespace zd
