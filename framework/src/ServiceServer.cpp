/*
 * Leaves the network settings of a server unsupported: each setter throws std::runtime_error
 * naming itself, so a derived server that supports a setting must override it.
 */
#include "zd/ServiceServer.h"

#include <stdexcept>

namespace zd {

void ServiceServer::setServerPort(net::Port) { throw std::runtime_error("setServerPort not implemented"); }

void ServiceServer::setRegistryAddress(net::IpAddress, net::Port) {
    throw std::runtime_error("setRegistryAddress not implemented");
}

void ServiceServer::setRequestsTimeout(unsigned int) { throw std::runtime_error("setRequestsTimeout not implemented"); }

void ServiceServer::setMaxParallelRequests(unsigned int) {
    throw std::runtime_error("setMaxParallelRequests not implemented");
}

}  // namespace zd
