/*
 * Three value types for a service's availability, a method's error status and the plausibility of
 * received data. Each names the service by id and the server by address and port, and starts in
 * its enum's zero, no-information state.
 */
#pragma once
// Events a service client raises to its owner; plain values, copied into the callbacks.

#include <cstdint>

#include "zd/ServiceStatusTypes.h"
#include "zd/net/IpAddress.h"
#include "zd/net/Port.h"

namespace zd {

struct ServiceTimeoutEvent {
    ServiceTimeout timeout = ServiceTimeout::NO_INFORMATION;
    std::uint16_t serviceId = 0;
    net::IpAddress serverIpAddress;
    net::Port serverPort = 0;
};

struct ServiceErrorEvent {
    ServiceErrorStatus status = ServiceErrorStatus::INITIAL_NO_INFORMATION;
    std::uint16_t serviceId = 0;
    // Unlike the timeout event, the error and implausible events also say which method or field
    // operation the status belongs to.
    ServiceMethodId methodId = 0;
    net::IpAddress serverIpAddress;
    net::Port serverPort = 0;
};

struct ServiceImplausibleEvent {
    ServiceImplausibleStatus status = ServiceImplausibleStatus::INITIAL_NO_INFORMATION;
    std::uint16_t serviceId = 0;
    ServiceMethodId methodId = 0;
    net::IpAddress serverIpAddress;
    net::Port serverPort = 0;
};

}  // namespace zd
