/*
 * Splits a URL path into service, resource and element names and marks the path valid when the
 * element is a UUID.
 */
#include "JSONDataCache/DBData/ElementPath.h"

#include <cctype>
#include <vector>

#include <Poco/UUID.h>

namespace Nubo {
namespace DBData {

namespace {

bool isName(const std::string& segment) {
    if (segment.empty()) return false;
    for (unsigned char c : segment) {
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '-' && c != '~') return false;
    }
    return true;
}

}  // namespace

ElementPath::ElementPath(const Poco::URI& uri) {
    std::vector<std::string> segments;
    uri.getPathSegments(segments);
    // For "/api/v1/svc/res/<uuid>" the segments api and v1 are dropped, leaving three.
    if (uri.getPath().compare(0, 8, "/api/v1/") == 0) segments.erase(segments.begin(), segments.begin() + 2);
    // Each early return leaves valid false and all three names empty.
    if (segments.size() != 3) return;
    for (const std::string& segment : segments) {
        if (!isName(segment)) return;
    }
    service = segments[0];
    resource = segments[1];
    element = segments[2];
    Poco::UUID parsed;
    // The names stay set even when the element does not parse.
    valid = parsed.tryParse(element);
}

}  // namespace DBData
}  // namespace Nubo
