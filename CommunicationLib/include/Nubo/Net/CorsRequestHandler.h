#pragma once
// Cross-origin resource sharing for the requests of one NuBo service.

#include <string>
#include <vector>

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Answers every OPTIONS request itself as a preflight and adds the
/// cross-origin headers to every other request that carries "Origin". The
/// origin is not compared: the configured text is sent to every origin. A
/// preflight for a method outside the allowed list is refused with 403, and
/// "Access-Control-Allow-Credentials" is never sent with the origin "*"
/// (browsers reject that pair). Its answers go out before the request's body
/// is read: to a request with a body they say "Connection: close".
///
/// Configured by its owner before any request arrives, then only read;
/// `handleRequest` may run on any thread.
class CorsRequestHandler {
public:
    CorsRequestHandler();
    virtual ~CorsRequestHandler();

    void setAllowedMethods(const std::vector<std::string>& methods);
    /// The text sent in "Access-Control-Allow-Origin"; empty switches the
    /// cross-origin answers off (requests with "Origin" are refused).
    void setAllowedOrigin(const std::string& origin);
    void setAllowedCredentials(bool allowed);
    void addAllowedMethod(const std::string& method);
    void addAllowedHeader(const std::string& header);
    void addExposedHeader(const std::string& header);

    /// True when the caller is to go on with the request; false when this
    /// handler has sent the whole answer.
    bool handleRequest(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) const;

    bool handleSimpleCorsRequest(const Poco::Net::HTTPServerRequest& request,
                                 Poco::Net::HTTPServerResponse& response) const;
    void handlePreflightCorsRequest(const Poco::Net::HTTPServerRequest& request,
                                    Poco::Net::HTTPServerResponse& response) const;
    void addExposedHeadersInResponse(Poco::Net::HTTPServerResponse& response) const;

private:
    std::vector<std::string> m_allowedMethods;
    std::vector<std::string> m_allowedHeaders;
    std::vector<std::string> m_exposedHeaders;
    std::string m_allowedOrigin;
    bool m_allowCredentials;
    mutable Poco::FastMutex m_mutex;
};

}  // namespace Net
}  // namespace Nubo
