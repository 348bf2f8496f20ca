/*
 * Decides whether the API version a request asks for, carried in its Accept header as a vendor
 * media type, can be served by a service's single declared version. The requested version is cut
 * out with two regular expressions. Both versions are then split into major.minor.patch by
 * parseVersionString. A request without a usable version is always accepted. Otherwise major and
 * minor must be equal, and the service's patch must be the same or newer.
 */
#include "Nubo/Service/VersionCheck.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>

namespace Nubo {
namespace Service {

namespace {

const std::string HEADER_ACCEPT = "Accept";
// The function-local statics build each pattern once, on first use.
const Poco::RegularExpression& mediaType() {
    static const Poco::RegularExpression pattern("application/vnd\\.nubo\\.v\\d+\\.\\d+\\.\\d+\\+json");
    return pattern;
}
const Poco::RegularExpression& versionPattern() {
    static const Poco::RegularExpression pattern("\\d+\\.\\d+\\.\\d+");
    return pattern;
}

// Null pointers become empty strings, which later fail parsing instead of being skipped.
std::vector<std::string> texts(const std::vector<Poco::SharedPtr<std::string>>& versions) {
    std::vector<std::string> out;
    for (const auto& version : versions) out.push_back(version.isNull() ? std::string() : *version);
    return out;
}

}  // namespace

const std::string VersionCheck::msgVersionNotImplemented =
    "{\"type\":\"error\",\"code\":404,\"message\":\"Requested version not implemented\"}";

bool VersionCheck::acceptedVersionMatches(const Poco::Net::HTTPRequest& request,
                                          const std::vector<std::string>& versions) {
    VersionTuple requested;
    if (!getVersionFromRequest(request, requested)) return true;
    VersionTuple served;
    // An unparsable service version refuses the request. An empty or multi-entry list throws from
    // parseServiceVersion instead of returning false.
    if (!parseServiceVersion(versions, served)) return false;
    // For example, a request for 1.2.3 against a served 1.2.5 matches, while a request for 1.2.6
    // or 1.3.0 does not.
    return requested.major == served.major && requested.minor == served.minor && served.patch >= requested.patch;
}

bool VersionCheck::acceptedVersionMatches(const Poco::Net::HTTPRequest& request,
                                          const std::vector<Poco::SharedPtr<std::string>>& versions) {
    return acceptedVersionMatches(request, texts(versions));
}

bool VersionCheck::getVersionFromRequest(const Poco::Net::HTTPRequest& request, VersionTuple& version) {
    if (!request.has(HEADER_ACCEPT)) return false;
    const std::string& accept = request.get(HEADER_ACCEPT);
    std::string media;
    // Takes the first vendor media type found anywhere in the header. With no match, the request
    // carries no version and is accepted by the caller.
    if (mediaType().extract(accept, media) == 0) return false;
    std::string text;
    // Cuts the three dot-separated digit groups out of that media type.
    if (versionPattern().extract(media, text) == 0) return false;
    return parseVersionString(text, version);
}

bool VersionCheck::parseServiceVersion(const std::vector<std::string>& versions, VersionTuple& version) {
    // Exactly one declared version is supported. Zero or several throw rather than return false.
    if (versions.empty()) throw Poco::RuntimeException("Service does not support any API versions");
    if (versions.size() > 1) {
        throw Poco::NotImplementedException("Handling of multiple API versions simultaneously not implemented");
    }
    return parseVersionString(versions.front(), version);
}

bool VersionCheck::parseServiceVersion(const std::vector<Poco::SharedPtr<std::string>>& versions,
                                       VersionTuple& version) {
    return parseServiceVersion(texts(versions), version);
}

// Splits on dots. A trailing dot ends the loop without adding an empty part, so "1.2." gives two
// parts and fails, and empty text gives no parts.
bool VersionCheck::parseVersionString(const std::string& text, VersionTuple& version) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.size() != 3) return false;
    unsigned numbers[3];
    for (int i = 0; i < 3; ++i) {
        // Each part must parse as unsigned, with ',' passed as the thousands separator.
        if (!Poco::NumberParser::tryParseUnsigned(parts[i], numbers[i], ',')) return false;
    }
    version.major = numbers[0];
    version.minor = numbers[1];
    version.patch = numbers[2];
    return true;
}

}  // namespace Service
}  // namespace Nubo
