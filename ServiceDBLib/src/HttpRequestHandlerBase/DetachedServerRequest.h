#pragma once
// A copy of a server request that does not depend on its connection.

#include <istream>
#include <sstream>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/SocketAddress.h>

namespace Nubo {

/// Method, target, version, headers, addresses and security flag of the
/// original request. Its body stream reads from the original body until
/// `detachBody` (the request model reads the body once, on the server
/// thread); after that it is empty. There is no response: `response()`
/// throws `Poco::IllegalStateException`.
class DetachedServerRequest : public Poco::Net::HTTPServerRequest {
public:
    DetachedServerRequest(const Poco::Net::HTTPServerRequest& original, std::istream& body);

    std::istream& stream() override { return *m_body; }
    const Poco::Net::SocketAddress& clientAddress() const override { return m_client; }
    const Poco::Net::SocketAddress& serverAddress() const override { return m_server; }
    const Poco::Net::HTTPServerParams& serverParams() const override { return *m_params; }
    Poco::Net::HTTPServerResponse& response() const override;
    bool secure() const override { return m_secure; }

    /// Ends the connection to the original body.
    void detachBody() { m_body = &m_empty; }

private:
    std::istream* m_body;
    std::istringstream m_empty;
    Poco::Net::SocketAddress m_client;
    Poco::Net::SocketAddress m_server;
    Poco::Net::HTTPServerParams::Ptr m_params;
    bool m_secure;
};

}  // namespace Nubo
