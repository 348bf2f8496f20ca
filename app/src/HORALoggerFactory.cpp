/*
 * Every getLogger call creates a fresh ARALogger for its context; nothing is cached.
 */
#include "hora/HORALoggerFactory.h"

#include "zd/log/ARALogger.h"

namespace hora {

std::shared_ptr<zd::log::LoggerBase> HORALoggerFactory::getLogger(const std::string& context) const {
    return std::make_shared<zd::log::ARALogger>(context);
}

}  // namespace hora
