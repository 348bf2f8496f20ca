#pragma once
// Base of services the application provides.

#include "zd/Service.h"

namespace zd {

/// The server set-up operations are not supported by this framework: each
/// throws std::runtime_error and changes nothing.
class ServiceServer : public Service {
public:
    virtual void setServerPort(net::Port port);
    virtual void setRegistryAddress(net::IpAddress address, net::Port port);
    virtual void setRequestsTimeout(unsigned int timeout);
    virtual void setMaxParallelRequests(unsigned int count);
};

}  // namespace zd
