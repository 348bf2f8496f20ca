/*
 * Builds HTTP answers that carry a status and a body held either as a JSON object or as text, and
 * writes them to Poco's server response. The setters keep at most one of the two body forms
 * together with its content type, and the create functions wrap a ResponseObject envelope for
 * success and error answers. `send` first serializes the body through the encoder's output stream
 * into a memory buffer. That way the Content-Length it sets is the size of the possibly compressed
 * bytes; it then logs and hands the headers and buffer to the sending helpers.
 */
#include "Nubo/Command/HttpResponse.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/String.h>

#include "LibraryLog.h"
#include "Nubo/Net/HTTPEncoderDecoder.h"
#include "Nubo/Net/HttpLogText.h"
#include "Nubo/Net/ResponseSending.h"
#include "Nubo/Util/AccessibleStringStream.h"

namespace Nubo {

// Statuses not listed fall back on Poco's reason phrase in lower case; 409 and 410 share one text,
// so a conflict reads as "element has gone".
std::string getDefaultMessage(Poco::Net::HTTPResponse::HTTPStatus status) {
    switch (status) {
        case Poco::Net::HTTPResponse::HTTP_OK:
        case Poco::Net::HTTPResponse::HTTP_CREATED:
        case Poco::Net::HTTPResponse::HTTP_ACCEPTED:
            return "ok";
        case Poco::Net::HTTPResponse::HTTP_BAD_REQUEST:
            return "invalid request";
        case Poco::Net::HTTPResponse::HTTP_FORBIDDEN:
            return "access forbidden";
        case Poco::Net::HTTPResponse::HTTP_NOT_FOUND:
            return "element not found";
        case Poco::Net::HTTPResponse::HTTP_CONFLICT:
        case Poco::Net::HTTPResponse::HTTP_GONE:
            return "element has gone";
        case Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR:
            return "internal processing error";
        case Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED:
            return "operation not available";
        default:
            return Poco::toLower(Poco::Net::HTTPResponse::getReasonForStatus(status));
    }
}

namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/HttpResponse";
}

const std::string HttpResponse::CONTENT_TYPE_JSON = "application/json; charset=utf-8";
const std::string HttpResponse::HEADER_LOCATION = "Location";

HttpResponse::HttpResponse() : m_status(Poco::Net::HTTPResponse::HTTP_OK) {}

HttpResponse::HttpResponse(HTTPStatus status) : m_status(status) {}

HttpResponse::HttpResponse(HTTPStatus status, const ResponseObject& envelope) : m_status(status) {
    setDataFromObject(envelope);
}

bool HttpResponse::isSuccess(HTTPStatus status) {
    return status == Poco::Net::HTTPResponse::HTTP_OK || status == Poco::Net::HTTPResponse::HTTP_CREATED ||
           status == Poco::Net::HTTPResponse::HTTP_ACCEPTED;
}

// Each setter clears the other body form, so `send` never writes both; text set here goes out with
// `type` as its content type.
void HttpResponse::setDataFromText(const std::string& text, const std::string& type) {
    m_textData = text;
    m_jsonData = nullptr;
    m_contentType = type;
}

void HttpResponse::setDataFromObject(const Poco::SharedPtr<Poco::JSON::Object>& object) {
    m_jsonData = object;
    m_textData.clear();
    m_contentType = CONTENT_TYPE_JSON;
}

void HttpResponse::setDataFromObject(const ResponseObject& envelope) { setDataFromObject(envelope.getObject()); }

void HttpResponse::setDataFromObject(const ResponseObject* envelope) {
    if (envelope == nullptr) throw Poco::NullPointerException("Invalid response object");
    setDataFromObject(*envelope);
}

void HttpResponse::setDataFromArray(const Poco::SharedPtr<Poco::JSON::Array>& data,
                                    const Poco::SharedPtr<Poco::JSON::Object>& paging) {
    ResponseObject envelope(data);
    envelope.setPaging(paging);
    setDataFromObject(envelope);
}

const std::string& HttpResponse::getText() const {
    // An empty text counts as absent, so text set to "" through setDataFromText also throws here.
    if (m_textData.empty()) throw Poco::InvalidAccessException("Text content is not available");
    return m_textData;
}

Poco::SharedPtr<Poco::JSON::Object> HttpResponse::getJson() const {
    if (m_jsonData.isNull()) throw Poco::InvalidAccessException("JSON content is not available");
    return m_jsonData;
}

// With no content type left, `send` erases the Content-Type header and writes an empty body.
void HttpResponse::clearData() {
    m_jsonData = nullptr;
    m_textData.clear();
    m_contentType.clear();
}

HttpResponse HttpResponse::createStatusOk(HTTPStatus status) {
    static const ResponseObject ok;
    HttpResponse response(status);
    response.setDataFromObject(ok.getObject());
    return response;
}

// An empty message takes the status's default text; the overload below uses the status number as
// the error code, e.g. 404 with code 404.
HttpResponse HttpResponse::createError(HTTPStatus status, int code, const std::string& message) {
    return HttpResponse(status, ResponseObject(code, message.empty() ? getDefaultMessage(status) : message));
}

HttpResponse HttpResponse::createError(HTTPStatus status, const std::string& message) {
    return createError(status, static_cast<int>(status), message);
}

void HttpResponse::send(Poco::Net::HTTPServerResponse& response, Nubo::Net::HTTPEncoderDecoder& encoder,
                        bool headersOnly) const {
    // A response already sent keeps its first headers and body; this call only logs.
    if (response.sent()) {
        NUBOLIB_LOG(4, LOG_SOURCE, "HTTP response was already send!");
        return;
    }
    response.setStatusAndReason(m_status);
    if (m_contentType.empty()) {
        response.erase(Poco::Net::HTTPMessage::CONTENT_TYPE);
    } else {
        response.setContentType(m_contentType);
    }
    // Chunked coding is off because the whole body is buffered and its length is known before
    // anything is sent.
    response.setChunkedTransferEncoding(false);
    if (m_status == Poco::Net::HTTPResponse::HTTP_CREATED && !m_location.empty()) {
        response.set(HEADER_LOCATION, m_location);
    }
    Nubo::Util::AccessibleStringStream buffer;
    {
        std::ostream& body = encoder.getOutputStream(buffer);
        if (!m_jsonData.isNull()) {
            m_jsonData->stringify(body, 0);
        } else {
            body << m_textData;
        }
        body.flush();
        // Closing writes the compressed stream's final block into the buffer; it must come before
        // buffer.size() is read, or Content-Length would fall short of the bytes sent.
        encoder.closeOutputStream();
    }
    response.setContentLength64(static_cast<Poco::Int64>(buffer.size()));
    // Logged first: the answer may reach the client as it is sent.
    if (Logging::Log::IsLogLevelActive(8)) {
        std::ostringstream headers;
        headers << response;
        NUBOLIB_LOG(8, LOG_SOURCE, "HTTP Response:\t" + headers.str());
        if (!headersOnly) {
            NUBOLIB_LOG(8, LOG_SOURCE, "HTTP Response-Body:\t" + Nubo::Net::bodyForLog(buffer.data(), buffer.size()));
        }
    }
    // With headersOnly the Content-Length still gives the size the body would have had, but no
    // body bytes are sent.
    if (headersOnly) {
        Nubo::Net::sendResponse(response);
    } else {
        Nubo::Net::sendResponse(response, buffer.data(), buffer.size());
    }
}

std::ostream& operator<<(std::ostream& out, const Poco::Net::HTTPServerResponse& response) {
    Nubo::Net::writeHeaderFields(out, response);
    return out;
}

}  // namespace Command
}  // namespace Nubo
