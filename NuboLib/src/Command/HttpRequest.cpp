#include "Nubo/Command/HttpRequest.h"

#include <memory>
#include <typeinfo>

#include <Poco/CountingStream.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "LibraryLog.h"
#include "Nubo/Net/HTTPEncoderDecoder.h"
#include "Nubo/Net/HttpLogText.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

POCO_IMPLEMENT_EXCEPTION(RequestBodyException, Poco::DataException, "Request body refused")

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/HttpRequest";
const std::size_t BLOCK_SIZE = 8192;

[[noreturn]] void refuseTooLarge() {
    throw RequestBodyException("request body above " + std::to_string(HttpRequest::MAX_BODY_SIZE) + " bytes",
                               Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
}
}  // namespace

HttpRequest::HttpRequest(Poco::Net::HTTPServerRequest& request)
    : RequestBase(Poco::URI(request.getURI())), m_request(&request) {
    initRequestType();
    readHttpServerRequestContent(nullptr);
}

HttpRequest::HttpRequest(Poco::Net::HTTPServerRequest& request, Nubo::Net::HTTPEncoderDecoder& encoder)
    : RequestBase(Poco::URI(request.getURI())), m_request(&request) {
    initRequestType();
    readHttpServerRequestContent(&encoder);
}

void HttpRequest::initRequestType() {
    const std::string& method = m_request->getMethod();
    if (method == Poco::Net::HTTPRequest::HTTP_GET) {
        m_type = GET;
    } else if (method == Poco::Net::HTTPRequest::HTTP_HEAD) {
        m_type = HEAD;
    } else if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        m_type = POST;
    } else if (method == Poco::Net::HTTPRequest::HTTP_PUT) {
        m_type = PUT;
    } else if (method == Poco::Net::HTTPRequest::HTTP_DELETE) {
        m_type = DELETE;
    }
}

void HttpRequest::readHttpServerRequestContent(Nubo::Net::HTTPEncoderDecoder* encoder) {
    const bool declared = m_request->hasContentLength();
    const Poco::Int64 length = m_request->getContentLength64();
    if (declared && length <= 0) return;
    // HTTP/1.1: a request with neither a length nor chunked coding has no
    // body; reading one would wait until the client closes the connection.
    if (!declared && !m_request->getChunkedTransferEncoding()) return;
    if (encoder != nullptr && !encoder->isRequestEncodingSupported()) {
        throw RequestBodyException("unsupported content coding",
                                   Poco::Net::HTTPResponse::HTTP_UNSUPPORTED_MEDIA_TYPE);
    }
    // A declared length above the bound is refused before anything is read.
    if (declared && static_cast<Poco::UInt64>(length) > MAX_BODY_SIZE) refuseTooLarge();
    std::istream& raw = m_request->stream();
    // A compressed body of declared length is counted as it arrives, to tell
    // whether it ended early. The encoder's stream reads through the count
    // only here.
    const bool decoded = encoder != nullptr && (encoder->isRequestGzip() || encoder->isRequestDeflate());
    std::unique_ptr<Poco::CountingInputStream> counted;
    if (declared && decoded) counted.reset(new Poco::CountingInputStream(raw));
    std::istream& arriving = counted ? *counted : raw;
    std::istream& input = encoder != nullptr ? encoder->getInputStream(arriving) : arriving;
    // Chunked and compressed bodies are bounded while they are read: at most
    // one block beyond the bound is ever held.
    // A broken compressed body raises Poco's exception instead of ending the
    // body quietly.
    const std::ios::iostate mask = input.exceptions();
    input.exceptions(std::ios::badbit);
    std::string body;
    char block[BLOCK_SIZE];
    while (input) {
        input.read(block, static_cast<std::streamsize>(BLOCK_SIZE));
        const std::streamsize got = input.gcount();
        if (got <= 0) break;
        if (body.size() + static_cast<std::size_t>(got) > MAX_BODY_SIZE) {
            input.exceptions(mask);
            refuseTooLarge();
        }
        body.append(block, static_cast<std::size_t>(got));
    }
    input.exceptions(mask);
    // Poco's body stream ends quietly when the client stops sending (shuts
    // its side) before the declared length: such a body is cut off.
    const Poco::Int64 arrived = counted ? counted->chars() : static_cast<Poco::Int64>(body.size());
    if (declared && arrived < length && raw.eof()) {
        throw RequestBodyException("request body ended after " + std::to_string(arrived) + " of its " +
                                       std::to_string(length) + " bytes",
                                   Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    }
    m_message.swap(body);
}

Poco::SharedPtr<Poco::JSON::Object> HttpRequest::asJson() const {
    if (m_message.empty()) return nullptr;
    Poco::SharedPtr<Poco::JSON::Object> object;
    if (Nubo::Util::JSONTools::parseJSONString(m_message, object)) return object;
    NUBOLIB_LOG(3, LOG_SOURCE, "Parsing JSON obj failed: " + Nubo::Net::bodyForLog(m_message));
    return nullptr;
}

}  // namespace Command
}  // namespace Nubo
