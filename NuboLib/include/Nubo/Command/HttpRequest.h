#pragma once
// One HTTP request for a NuBo service: method, parsed URL path and criteria,
// and the (decoded) body.

#include <cstddef>
#include <string>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/RequestBase.h"

namespace Nubo {
namespace Net {
class HTTPEncoderDecoder;
}

namespace Command {

/// A request body that must not be read: the exception's code is the HTTP
/// status to answer (413 too large, 415 unknown content coding, 400 ended
/// before its declared length).
POCO_DECLARE_EXCEPTION(, RequestBodyException, Poco::DataException)

/// Threading: built and used by the thread that handles the request; the
/// Poco request must outlive it.
class HttpRequest : public RequestBase {
public:
    enum RequestType { UNKNOWN = 0, GET = 1, HEAD = 2, POST = 3, PUT = 4, DELETE = 5 };

    /// The largest request body accepted, before and after decoding.
    static const std::size_t MAX_BODY_SIZE = 1024 * 1024;

    /// Reads the body undecoded. Throws `Poco::URISyntaxException` for a
    /// target that is no URI and `RequestBodyException` for a body above
    /// `MAX_BODY_SIZE` or one that ends before its declared length.
    explicit HttpRequest(Poco::Net::HTTPServerRequest& request);
    /// Reads the body through the encoder; also throws
    /// `RequestBodyException` (415) for a coding the encoder cannot decode,
    /// and Poco's I/O exceptions for a broken compressed body.
    HttpRequest(Poco::Net::HTTPServerRequest& request, Nubo::Net::HTTPEncoderDecoder& encoder);
    ~HttpRequest() override = default;

    void initRequestType();
    RequestType getType() const { return m_type; }
    Poco::Net::HTTPServerRequest& getHttpRequest() const { return *m_request; }
    /// The target as received: path and query.
    const std::string& getUrl() const { return m_request->getURI(); }
    bool hasMessage() const { return !m_message.empty(); }
    const std::string& getMessage() const { return m_message; }
    bool hasContentLength() const { return m_request->hasContentLength(); }
    std::streamsize getContentLength() const { return m_request->getContentLength64(); }

    /// Reads the whole body (declared by a positive Content-Length or sent
    /// chunked), bounded by `MAX_BODY_SIZE`; a body whose connection ends
    /// before its declared length is refused.
    void readHttpServerRequestContent(Nubo::Net::HTTPEncoderDecoder* encoder);
    /// The body as a JSON object; null for an empty body or a syntax error
    /// (logged). Valid JSON that is no object throws `Poco::BadCastException`.
    Poco::SharedPtr<Poco::JSON::Object> asJson() const;

private:
    std::string m_message;
    RequestType m_type = UNKNOWN;
    Poco::Net::HTTPServerRequest* m_request;
};

}  // namespace Command
}  // namespace Nubo
