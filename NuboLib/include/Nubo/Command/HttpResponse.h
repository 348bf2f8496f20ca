#pragma once
// The answer to one NuBo HTTP request: status, content type, "Location" and a
// JSON or text body, sent in one piece.

#include <ostream>
#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/ResponseObject.h"

namespace Nubo {
namespace Net {
class HTTPEncoderDecoder;
}

/// The default message of an answer with `status`.
std::string getDefaultMessage(Poco::Net::HTTPResponse::HTTPStatus status);

namespace Command {

/// At most one body is set; setting one clears the other. One thread.
class HttpResponse {
public:
    using HTTPStatus = Poco::Net::HTTPResponse::HTTPStatus;

    static const std::string CONTENT_TYPE_JSON;
    static const std::string HEADER_LOCATION;

    HttpResponse();
    explicit HttpResponse(HTTPStatus status);
    HttpResponse(HTTPStatus status, const ResponseObject& envelope);

    void setStatus(HTTPStatus status) { m_status = status; }
    HTTPStatus getStatus() const { return m_status; }
    /// True for 200, 201 and 202.
    static bool isSuccess(HTTPStatus status);
    bool isSuccess() const { return isSuccess(m_status); }

    void setDataFromText(const std::string& text, const std::string& type);
    void setDataFromObject(const Poco::SharedPtr<Poco::JSON::Object>& object);
    void setDataFromObject(const ResponseObject& envelope);
    /// Null throws `Poco::NullPointerException` "Invalid response object".
    void setDataFromObject(const ResponseObject* envelope);
    /// A data envelope with the array and, when given, the paging object.
    void setDataFromArray(const Poco::SharedPtr<Poco::JSON::Array>& data,
                          const Poco::SharedPtr<Poco::JSON::Object>& paging);

    bool hasContent() const { return hasJsonContent() || hasTextContent(); }
    bool hasJsonContent() const { return !m_jsonData.isNull(); }
    bool hasTextContent() const { return !m_textData.empty(); }
    /// Throws `Poco::InvalidAccessException` when there is no such body.
    const std::string& getText() const;
    Poco::SharedPtr<Poco::JSON::Object> getJson() const;
    const std::string& getContentType() const { return m_contentType; }
    /// Drops both bodies and the content type; status and location stay.
    void clearData();

    /// {"status":"ok"} with `status`; all such answers share one object.
    static HttpResponse createStatusOk(HTTPStatus status);
    /// The error envelope; an empty message becomes the default message.
    static HttpResponse createError(HTTPStatus status, int code, const std::string& message);
    static HttpResponse createError(HTTPStatus status, const std::string& message);

    /// Writes status, headers and body in one piece (Content-Length, never
    /// chunked) through the encoder; with `headersOnly` the body is left out
    /// but its length is announced. An already sent response only warns.
    void send(Poco::Net::HTTPServerResponse& response, Nubo::Net::HTTPEncoderDecoder& encoder,
              bool headersOnly) const;

    /// Written for a creation (status 201) as "Location".
    std::string m_location;

private:
    HTTPStatus m_status;
    std::string m_contentType;
    Poco::SharedPtr<Poco::JSON::Object> m_jsonData;
    std::string m_textData;
};

/// The response's header fields for the log, credentials hidden.
std::ostream& operator<<(std::ostream& out, const Poco::Net::HTTPServerResponse& response);

}  // namespace Command
}  // namespace Nubo
