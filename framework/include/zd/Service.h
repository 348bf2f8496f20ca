#pragma once
// Base of every service end point, provided or consumed: a life cycle with a
// status byte and the identity that status reports carry.

#include <atomic>
#include <cstdint>

#include "zd/log/HasLogger.h"
#include "zd/net/IpAddress.h"
#include "zd/net/Port.h"

namespace zd {

/// Threading: life-cycle operations on the owner's thread; the getters from any thread.
class Service : public log::HasLogger {
public:
    static constexpr std::uint8_t STATUS_CREATED = 0;
    static constexpr std::uint8_t STATUS_INITIALIZED = 1;
    static constexpr std::uint8_t STATUS_RUNNING = 2;
    static constexpr std::uint8_t STATUS_STOPPED = 3;

    ~Service() override = default;

    virtual bool initialize() = 0;
    virtual bool reinitialize() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool shutdown() = 0;
    virtual std::uint8_t getStatus();
    /// 0 unless a derived service names itself.
    virtual std::uint16_t getServiceId();
    /// The all-zero address unless a derived service knows its server.
    virtual net::IpAddress getServiceServerIpAddress();
    /// 0 unless a derived service knows its server.
    virtual net::Port getServiceServerPort();

protected:
    /// For the implementations of the life-cycle operations.
    void setStatus(std::uint8_t status) { status_.store(status); }

private:
    std::atomic<std::uint8_t> status_{STATUS_CREATED};
};

}  // namespace zd
