/*
 * Defaults for a service: status from the atomic, id 0, the all-zero "no address known" address
 * and port 0.
 */
#include "zd/Service.h"

namespace zd {

std::uint8_t Service::getStatus() { return status_.load(); }

std::uint16_t Service::getServiceId() { return 0; }

net::IpAddress Service::getServiceServerIpAddress() { return net::IpAddress{}; }

net::Port Service::getServiceServerPort() { return 0; }

}  // namespace zd
