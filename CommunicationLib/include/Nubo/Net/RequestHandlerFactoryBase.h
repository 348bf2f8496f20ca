#pragma once
// The request handler factory of every NuBo HTTP server: logs each request,
// records the client's SWID and routes WebSocket upgrades apart.

#include <cstddef>

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Net {

class WebsocketConnectionManager;

/// A request in an HTTP version other than HTTP/1.0 and HTTP/1.1, with a
/// header name that is no token, or with a head line that is no header field
/// (a line without a colon, which Poco drops unseen; seen on a connection of
/// a `ServerSocketImpl`) is refused with 400 and its connection ends. A
/// request with "Upgrade: websocket" (without regard to case) goes to the
/// WebSocket upgrade handler, unless it declares a body (refused the same
/// way), every other request to the subclass's handler, run by a
/// `RequestBodyGuard` (no byte of its body is ever read as a request). Every
/// request gets a handler: when none can be made, one that answers 500. A
/// request refused for what its head says is not sent "100 Continue", and
/// neither is an upgrade.
///
/// Thread safety: `createRequestHandler` runs on the servers' connection
/// threads, several at once.
class RequestHandlerFactoryBase : public Poco::Net::HTTPRequestHandlerFactory {
public:
    /// `largestBody`: the longest body the subclass's handler takes (0: no
    /// bound); a request that declares a longer one and expects
    /// "100 Continue" is not sent it.
    explicit RequestHandlerFactoryBase(std::size_t largestBody = 0);
    ~RequestHandlerFactoryBase() override;

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
    /// The service's handler of ordinary requests.
    virtual Poco::Net::HTTPRequestHandler* createHttpRequestHandler() = 0;
    /// The upgrade handler with the connection manager from the service
    /// locator.
    virtual Poco::Net::HTTPRequestHandler* createWebsocketRequestHandler();

protected:
    /// Looks the WebSocket connection manager up once one is registered.
    void loadPrerequisite();

private:
    void recordSwid(const Poco::Net::HTTPServerRequest& request);

    const std::size_t m_largestBody;
    Poco::FastMutex m_mutex;
    Poco::SharedPtr<WebsocketConnectionManager> websocketConnectionManager;
};

}  // namespace Net
}  // namespace Nubo
