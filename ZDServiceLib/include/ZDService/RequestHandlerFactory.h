#pragma once
// The request handler factory of the application's HTTP servers.

#include <Poco/Net/HTTPRequestHandler.h>

#include "Nubo/Net/RequestHandlerFactoryBase.h"
#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace ZDService {

/// One `HttpRequestHandler` over the kept `MessageSync` (not owned; it must
/// outlive the servers) for every request that is no WebSocket upgrade. Any
/// number of servers may share the factory; it only allocates.
class RequestHandlerFactory : public Net::RequestHandlerFactoryBase {
public:
    explicit RequestHandlerFactory(Util::MessageSync& sync);
    ~RequestHandlerFactory() override;

    /// A new handler, owned by the caller (the Poco server). The handler
    /// itself is shared with the worker, so a request the server gave up
    /// waiting for can still finish on the worker.
    Poco::Net::HTTPRequestHandler* createHttpRequestHandler() override;

private:
    Util::MessageSync& m_sync;
};

}  // namespace ZDService
}  // namespace Nubo
