#pragma once
// Entity tags of NuBo answers: computed from the answer body on every
// answer, answered with 304 when "If-None-Match" names the current tag.

#include <cstddef>
#include <cstdint>
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Command {
class HttpResponse;
}

namespace Net {

namespace Header {
extern const std::string FIELD_REQUEST_IF_NONE_MATCH;
extern const std::string FIELD_RESPONSE_ETAG;
}  // namespace Header

/// The wire form of a tag is a quoted text: the CRC-32 checksum of the body
/// in decimal, a '-', the body length, and, when the answer is compressed,
/// '-' and the content coding ("123-45" or "123-45-gzip" in double quotes),
/// so that compressed and plain answers of the same data never share a tag.
/// "If-None-Match" may name the tag quoted or unquoted, in a list, weak, or
/// as "*".
///
/// Stateless; all operations are static.
class HTTPCacheHandler {
public:
    HTTPCacheHandler() = delete;

    /// True when a request that is neither GET nor HEAD carries
    /// "If-None-Match" (the caller answers 412).
    static bool checkRequestHeader(const Poco::Net::HTTPRequest& request);

    /// CRC-32 of the bytes; 0 with a warning when there are none.
    static uint32_t calculateETag(const char* data, std::size_t length);
    static uint32_t calculateETag(const std::string& text);
    /// CRC-32 of the object's compact JSON text; 0 with a warning for null.
    static uint32_t calculateETag(Poco::SharedPtr<Poco::JSON::Object> object);

    /// The quoted tag text.
    static std::string formatETag(uint32_t checksum, std::size_t length, const std::string& coding);
    /// Sets "ETag" to `tag`, replacing an earlier value.
    static void insertETag(Poco::Net::HTTPResponse& response, const std::string& tag);
    /// True when the request's "If-None-Match" names `tag`.
    static bool matchesIfNoneMatch(const Poco::Net::HTTPRequest& request, const std::string& tag);

    /// Sets the tag of a body with this checksum and length (and the
    /// response's content coding); turns the response into a 304 and returns
    /// true when the request already holds it.
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              uint32_t checksum, std::size_t length);
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const char* data, std::size_t length);
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const std::string& text);
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const Poco::SharedPtr<Poco::JSON::Object>& object);
};

/// The NuBo front end: the envelope's "timestamp" takes no part in the tag,
/// so unchanged data keeps its tag. The answer itself is not changed.
class NuboHttpCacheHandler {
public:
    NuboHttpCacheHandler() = delete;

    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const std::string& text);
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const char* data, std::size_t length);
    /// False with a warning and no tag for a null object.
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              Poco::SharedPtr<Poco::JSON::Object> object);
    /// Picks the answer's JSON or text body; false with a warning and no tag
    /// when it has neither.
    static bool handleRequest(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response,
                              const Nubo::Command::HttpResponse& answer);
};

}  // namespace Net
}  // namespace Nubo
