/*
 * Adds cross-origin headers to HTTP responses and answers preflight requests. handleRequest sorts
 * each request: a non-OPTIONS request with an Origin gets Allow-Origin and Expose-Headers added
 * and goes back to the caller, while an OPTIONS request is answered here in full. Every refusal
 * goes through refuse, which calls closeBeforeUnreadBody and then sends only a status. The setters
 * fill the handler's lists, and only the exposed-header list is read and written under m_mutex.
 */
#include "Nubo/Net/CorsRequestHandler.h"

#include <algorithm>

#include <Poco/Net/HTTPRequest.h>

#include "Nubo/Net/Header.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "Nubo/Net/ResponseSending.h"
#include "NetLog.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

const std::string Header::FIELD_REQUEST_ORIGIN = "Origin";
const std::string Header::FIELD_REQUEST_METHOD = "Access-Control-Request-Method";
const std::string Header::FIELD_REQUEST_HEADER = "Access-Control-Request-Headers";
const std::string Header::FIELD_RESPONSE_ALLOW_ORIGIN = "Access-Control-Allow-Origin";
const std::string Header::FIELD_RESPONSE_ALLOW_METHODS = "Access-Control-Allow-Methods";
const std::string Header::FIELD_RESPONSE_ALLOW_HEADERS = "Access-Control-Allow-Headers";
const std::string Header::FIELD_RESPONSE_EXPOSE_HEADERS = "Access-Control-Expose-Headers";
const std::string Header::FIELD_RESPONSE_ALLOW_CREDETIALS = "Access-Control-Allow-Credentials";

namespace {

// Joins with a comma and a space: {"GET", "POST"} becomes "GET, POST", and an empty list gives an
// empty string.
std::string join(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) out += ", ";
        out += entries[i];
    }
    return out;
}

std::string emptyFieldReason(const std::string& name) { return "HTTP header field " + name + " is empty"; }

const char* const NO_ORIGIN_SET = "No origin is set - request is NOT handled like a CORS request";

/// Every answer here goes out before the request's body is read.
void refuse(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
            Poco::Net::HTTPResponse::HTTPStatus status, const std::string& reason = std::string()) {
    closeBeforeUnreadBody(request, response);
    sendStatus(response, status, reason);
}

}  // namespace

// By default Location is exposed, any origin is allowed and credentials are allowed, though with
// the wildcard origin the credentials header is never sent. No method is allowed until one is
// configured.
CorsRequestHandler::CorsRequestHandler() : m_exposedHeaders{"Location"}, m_allowedOrigin("*"), m_allowCredentials(true) {}

CorsRequestHandler::~CorsRequestHandler() = default;

void CorsRequestHandler::setAllowedMethods(const std::vector<std::string>& methods) { m_allowedMethods = methods; }
void CorsRequestHandler::setAllowedOrigin(const std::string& origin) { m_allowedOrigin = origin; }
void CorsRequestHandler::setAllowedCredentials(bool allowed) { m_allowCredentials = allowed; }
void CorsRequestHandler::addAllowedMethod(const std::string& method) { m_allowedMethods.push_back(method); }
void CorsRequestHandler::addAllowedHeader(const std::string& header) { m_allowedHeaders.push_back(header); }

void CorsRequestHandler::addExposedHeader(const std::string& header) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_exposedHeaders.push_back(header);
}

// True means the caller still has to handle the request. False means a response was sent here or
// the request was refused.
bool CorsRequestHandler::handleRequest(const Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response) const {
    // An Allow-Origin header already on the response marks it as handled by an earlier step, so no
    // second set of headers is added.
    const bool answered = response.has(Header::FIELD_RESPONSE_ALLOW_ORIGIN);
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_OPTIONS) {
        // A request without Origin is not treated as cross-origin and passes through unchanged.
        if (!request.has(Header::FIELD_REQUEST_ORIGIN) || answered) return true;
        return handleSimpleCorsRequest(request, response);
    }
    if (answered) {
        // Somebody set the cross-origin headers already; the request still
        // gets an answer, with the headers as they stand.
        closeBeforeUnreadBody(request, response);
        // The sent check keeps a response that has already been written from being sent twice.
        if (!response.sent()) sendResponse(response);
        return false;
    }
    handlePreflightCorsRequest(request, response);
    return false;
}

bool CorsRequestHandler::handleSimpleCorsRequest(const Poco::Net::HTTPServerRequest& request,
                                                 Poco::Net::HTTPServerResponse& response) const {
    // An empty allowed origin is treated as a configuration fault, so this path answers 500, while
    // the preflight path answers 400 for the same setting.
    if (m_allowedOrigin.empty()) {
        NET_LOG(3, NO_ORIGIN_SET);
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR,
               "Allowed Origin is not given for this service");
        return false;
    }
    if (!request.has(Header::FIELD_REQUEST_ORIGIN)) {
        NET_LOG(4, "Can not get " + Header::FIELD_REQUEST_ORIGIN + " from HTTP header fields");
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        return false;
    }
    if (request.get(Header::FIELD_REQUEST_ORIGIN).empty()) {
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
               emptyFieldReason(Header::FIELD_REQUEST_ORIGIN));
        return false;
    }
    if (!m_exposedHeaders.empty()) addExposedHeadersInResponse(response);
    // The configured origin is sent rather than the request's Origin, so with "*" every origin is
    // accepted.
    response.add(Header::FIELD_RESPONSE_ALLOW_ORIGIN, m_allowedOrigin);
    return true;
}

void CorsRequestHandler::handlePreflightCorsRequest(const Poco::Net::HTTPServerRequest& request,
                                                    Poco::Net::HTTPServerResponse& response) const {
    if (m_allowedOrigin.empty()) {
        NET_LOG(3, NO_ORIGIN_SET);
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        return;
    }
    // The OPTIONS method, Origin and Access-Control-Request-Method are all required. The method
    // test matters only for direct calls, because handleRequest sends only OPTIONS requests here.
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_OPTIONS || !request.has(Header::FIELD_REQUEST_ORIGIN) ||
        !request.has(Header::FIELD_REQUEST_METHOD)) {
        NET_LOG(3, "No valid OPTION request to handle");
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        return;
    }
    if (request.get(Header::FIELD_REQUEST_ORIGIN).empty()) {
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
               emptyFieldReason(Header::FIELD_REQUEST_ORIGIN));
        return;
    }
    const std::string& method = request.get(Header::FIELD_REQUEST_METHOD);
    if (method.empty()) {
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
               emptyFieldReason(Header::FIELD_REQUEST_METHOD));
        return;
    }
    // The requested method must match an entry exactly, case included; while the list is empty,
    // every preflight gets 403.
    if (std::find(m_allowedMethods.begin(), m_allowedMethods.end(), method) == m_allowedMethods.end()) {
        NET_LOG(4, "CORS preflight for a method that is not allowed: " + method);
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
        return;
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.add(Header::FIELD_RESPONSE_ALLOW_ORIGIN, m_allowedOrigin);
    response.add(Header::FIELD_RESPONSE_ALLOW_METHODS, join(m_allowedMethods));
    // When the client names headers and none are configured, its own list is echoed back as
    // allowed; otherwise the configured list is sent.
    if (request.has(Header::FIELD_REQUEST_HEADER)) {
        const std::string& requested = request.get(Header::FIELD_REQUEST_HEADER);
        if (requested.empty()) {
            refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
               emptyFieldReason(Header::FIELD_REQUEST_HEADER));
            return;
        }
        response.add(Header::FIELD_RESPONSE_ALLOW_HEADERS,
                     m_allowedHeaders.empty() ? requested : join(m_allowedHeaders));
    }
    // A wildcard origin with credentials is refused by browsers, so the
    // credentials header goes out only with a named origin.
    if (m_allowedOrigin != "*") {
        response.add(Header::FIELD_RESPONSE_ALLOW_CREDETIALS, m_allowCredentials ? "true" : "false");
    }
    if (!m_exposedHeaders.empty()) addExposedHeadersInResponse(response);
    // closeBeforeUnreadBody runs before sending, as in refuse, because a preflight's body is never
    // read; the zero content length makes the answer header-only.
    closeBeforeUnreadBody(request, response);
    response.setContentLength(0);
    sendResponse(response);
}

void CorsRequestHandler::addExposedHeadersInResponse(Poco::Net::HTTPServerResponse& response) const {
    // Locked because addExposedHeader may append to the list while a request is being answered.
    Poco::FastMutex::ScopedLock lock(m_mutex);
    response.add(Header::FIELD_RESPONSE_EXPOSE_HEADERS, join(m_exposedHeaders));
}

}  // namespace Net
}  // namespace Nubo
