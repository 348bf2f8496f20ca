/*
 * Copies method, target, version, headers, addresses and the secure flag from a live server
 * request, reading its body through the given stream; `response()` always throws, because the copy
 * has no connection to answer on.
 */
#include "HttpRequestHandlerBase/DetachedServerRequest.h"

#include <Poco/Exception.h>

namespace Nubo {

DetachedServerRequest::DetachedServerRequest(const Poco::Net::HTTPServerRequest& original, std::istream& body)
    : m_body(&body),
      m_client(original.clientAddress()),
      m_server(original.serverAddress()),
      m_params(new Poco::Net::HTTPServerParams),
      m_secure(original.secure()) {
    setMethod(original.getMethod());
    setURI(original.getURI());
    setVersion(original.getVersion());
    for (const auto& header : original) add(header.first, header.second);
}

Poco::Net::HTTPServerResponse& DetachedServerRequest::response() const {
    throw Poco::IllegalStateException("a detached request has no response");
}

}  // namespace Nubo
