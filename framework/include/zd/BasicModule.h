#pragma once
// The life-cycle interface of every module.

#include <cstdint>

#include "zd/log/HasLogger.h"

namespace zd {

/// Each operation returns true on success. Life-cycle operations are called
/// on the main thread, one at a time.
class BasicModule : public log::HasLogger {
public:
    enum class Status : std::uint8_t {
        CREATED = 0,      ///< created, not yet initialized
        INITIALIZED = 1,  ///< initialized, also re-initialized after a stop
        RUNNING = 2,
        STOPPED = 3,
        SHUTDOWN = 4,
    };

    virtual bool initialize() = 0;
    virtual bool reinitialize() = 0;
    virtual bool shutdown() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual Status getStatus() = 0;
};

}  // namespace zd
