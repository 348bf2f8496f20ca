/*
 * Computes ETags for HTTP answers and answers conditional requests with 304 Not Modified. Every
 * input form (raw bytes, text or a JSON object) becomes a CRC-32 of its bytes plus their length.
 * The core handleRequest builds a quoted tag from those two numbers and the response's
 * Content-Encoding, sets the ETag header on every call, then compares the tag with the request's
 * If-None-Match list. The Nubo handler drops the time stamp field before hashing JSON, and it
 * accepts a command answer, preferring its JSON content over its text. Content-Encoding is read
 * from the response, so it must be set before handleRequest runs.
 */
#include "Nubo/Net/HTTPCacheHandler.h"

#include <sstream>

#include <Poco/Checksum.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include "LibraryLog.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Net/HTTPEncoderDecoder.h"

namespace Nubo {
namespace Net {

namespace Header {
const std::string FIELD_REQUEST_IF_NONE_MATCH = "If-None-Match";
const std::string FIELD_RESPONSE_ETAG = "ETag";
}  // namespace Header

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Net/HTTPCacheHandler";
const char* const NUBO_LOG_SOURCE = "NuboLib/src/Http/NuboHttpCacheHandler";

/// CRC-32, not a sum of the bytes: answers that differ only in a few digits
/// must get different tags, and every change confined to 32 consecutive bits
/// changes a CRC-32.
uint32_t crc32(const char* data, std::size_t length) {
    Poco::Checksum checksum(Poco::Checksum::TYPE_CRC32);
    checksum.update(data, static_cast<unsigned>(length));
    return checksum.checksum();
}

// Indent 0 gives the compact one-line form, so the hash and the length cover one fixed rendering
// of the object.
std::string compactText(const Poco::JSON::Object& object) {
    std::ostringstream out;
    object.stringify(out, 0);
    return out.str();
}

/// The tag text inside its quotes, for comparing either form.
std::string unquoted(const std::string& tag) {
    // A tag written with its quotes, such as "12-5" in quotes, becomes 12-5; shorter or unquoted
    // text comes back as it is.
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return tag.substr(1, tag.size() - 2);
    return tag;
}
}  // namespace

// GET and HEAD always give false; any other method gives true only when If-None-Match is present.
bool HTTPCacheHandler::checkRequestHeader(const Poco::Net::HTTPRequest& request) {
    const std::string& method = request.getMethod();
    if (method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_HEAD) return false;
    return request.has(Header::FIELD_REQUEST_IF_NONE_MATCH);
}

// Null data or a zero length logs at level 4 and gives 0, as the text and JSON overloads do for
// empty input.
uint32_t HTTPCacheHandler::calculateETag(const char* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        NUBOLIB_LOG(4, LOG_SOURCE, "Nullpointer used for ETag calculation, ignore...");
        return 0;
    }
    return crc32(data, length);
}

uint32_t HTTPCacheHandler::calculateETag(const std::string& text) {
    if (text.empty()) {
        NUBOLIB_LOG(4, LOG_SOURCE, "Empty string used for ETag calculation, ignore...");
        return 0;
    }
    return crc32(text.data(), text.size());
}

uint32_t HTTPCacheHandler::calculateETag(Poco::SharedPtr<Poco::JSON::Object> object) {
    if (object.isNull()) {
        NUBOLIB_LOG(4, LOG_SOURCE, "Nullpointer used for ETag calculation, ignore...");
        return 0;
    }
    const std::string text = compactText(*object);
    return crc32(text.data(), text.size());
}

// Checksum 305419896, length 12 and coding gzip give "305419896-12-gzip" in quotes; an empty
// coding drops the last part, so a compressed body and an uncompressed body never share a tag.
std::string HTTPCacheHandler::formatETag(uint32_t checksum, std::size_t length, const std::string& coding) {
    std::string tag = "\"" + std::to_string(checksum) + "-" + std::to_string(length);
    if (!coding.empty()) tag += "-" + coding;
    return tag + "\"";
}

void HTTPCacheHandler::insertETag(Poco::Net::HTTPResponse& response, const std::string& tag) {
    response.set(Header::FIELD_RESPONSE_ETAG, tag);
}

// Matches when any comma-separated entry is * or equals the tag once a weak W/ prefix and the
// quotes are stripped: the header W/"7-3", "9-4" with the tag "9-4" matches on the second entry. A
// request without the header never matches.
bool HTTPCacheHandler::matchesIfNoneMatch(const Poco::Net::HTTPRequest& request, const std::string& tag) {
    if (!request.has(Header::FIELD_REQUEST_IF_NONE_MATCH)) return false;
    const std::string wanted = unquoted(tag);
    Poco::StringTokenizer entries(request.get(Header::FIELD_REQUEST_IF_NONE_MATCH), ",",
                                  Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (std::string entry : entries) {
        if (entry == "*") return true;
        if (entry.compare(0, 2, "W/") == 0) entry.erase(0, 2);
        if (unquoted(entry) == wanted) return true;
    }
    return false;
}

bool HTTPCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                     uint32_t checksum, std::size_t length) {
    // Reads the coding already set on the response, so HTTPEncoderDecoder must be constructed
    // first for the tag to name it; lowercasing makes GZIP and gzip give one tag.
    const std::string coding = response.get(HTTPEncoderDecoder::HEADER_CONTENT_ENCODING, std::string());
    const std::string tag = formatETag(checksum, length, Poco::toLower(coding));
    // The tag is set whether or not the request matches, so a full answer also carries it.
    insertETag(response, tag);
    if (!matchesIfNoneMatch(request, tag)) return false;
    // A 304 carries no body, so chunked framing is turned off before the status is set.
    response.setChunkedTransferEncoding(false);
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED);
    return true;
}

bool HTTPCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                     const char* data, std::size_t length) {
    // A null pointer counts as length 0, so it gets the tag "0-0" in quotes, just as empty text
    // does.
    return handleRequest(request, response, calculateETag(data, length), data == nullptr ? 0 : length);
}

bool HTTPCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                     const std::string& text) {
    return handleRequest(request, response, calculateETag(text), text.size());
}

bool HTTPCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                     const Poco::SharedPtr<Poco::JSON::Object>& object) {
    if (object.isNull()) return handleRequest(request, response, calculateETag(object), 0);
    // Serializes the object once and takes both the checksum and the length from that text,
    // instead of calling calculateETag, which would serialize it again.
    const std::string text = compactText(*object);
    return handleRequest(request, response, crc32(text.data(), text.size()), text.size());
}

bool NuboHttpCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                         const std::string& text) {
    return HTTPCacheHandler::handleRequest(request, response, text);
}

bool NuboHttpCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                         const char* data, std::size_t length) {
    return HTTPCacheHandler::handleRequest(request, response, data, length);
}

bool NuboHttpCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                         Poco::SharedPtr<Poco::JSON::Object> object) {
    // Unlike the base overload, a null object sets no ETag here.
    if (object.isNull()) {
        NUBOLIB_LOG(4, NUBO_LOG_SOURCE, "Missing data for ETag creation.");
        return false;
    }
    if (!object->has(Nubo::Command::ResponseObject::FIELD_TIMESTAMP)) {
        return HTTPCacheHandler::handleRequest(request, response, object);
    }
    // A shallow copy without the time stamp: the answer stays as it is.
    Poco::SharedPtr<Poco::JSON::Object> withoutTime(new Poco::JSON::Object(*object));
    // Without the time stamp, answers that differ only in when they were built get one tag and can
    // match If-None-Match.
    withoutTime->remove(Nubo::Command::ResponseObject::FIELD_TIMESTAMP);
    return HTTPCacheHandler::handleRequest(request, response, withoutTime);
}

bool NuboHttpCacheHandler::handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                                         const Nubo::Command::HttpResponse& answer) {
    // JSON wins when an answer has both kinds of content; with neither, no ETag is set.
    if (answer.hasJsonContent()) return handleRequest(request, response, answer.getJson());
    if (answer.hasTextContent()) return handleRequest(request, response, answer.getText());
    NUBOLIB_LOG(4, NUBO_LOG_SOURCE, "Missing data for ETag creation.");
    return false;
}

}  // namespace Net
}  // namespace Nubo
