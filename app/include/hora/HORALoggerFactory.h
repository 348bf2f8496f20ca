#pragma once
// The application's loggers: one platform logger per request.

#include <memory>
#include <string>

#include "zd/log/LoggerFactoryBase.h"

namespace hora {

/// Every call creates a new logger on the platform's log channel, also for a
/// context asked for before; the factory keeps nothing.
/// Threading: any thread, after logging was initialised.
class HORALoggerFactory : public zd::log::LoggerFactoryBase {
public:
    ~HORALoggerFactory() override = default;
    std::shared_ptr<zd::log::LoggerBase> getLogger(const std::string& context) const override;
};

}  // namespace hora
