/*
 * Classifies a request path by depth into a characteristic (root, service, resource, element, or
 * their id, spec and rights forms) and records the service, resource and element names it finds.
 * Every constructor starts from INVALID. parse strips a leading "/api/v1/" prefix, and
 * parseSegments then decides by the number of segments, leaving INVALID for anything unmatched.
 * Query parameters are decoded once into a multimap for lookups by name. getCharacteristicLevel
 * turns a characteristic into a depth, and that depth drives both comparison and ordering of
 * paths.
 */
#include "Nubo/Command/UrlPath.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/UUID.h>

#include "LibraryLog.h"

namespace Nubo {
namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/UrlPath";
const std::string SERVICE_CDN = "cdn";

// A keyword matches bare or with a single leading '$', so "id" and "$id" both match while "$$id"
// does not.
bool isKeyword(const std::string& segment, const std::string& keyword) {
    return segment == keyword || (segment.size() == keyword.size() + 1 && segment[0] == '$' &&
                                  segment.compare(1, std::string::npos, keyword) == 0);
}

// Only ASCII letters, digits, '_', '.', '-' and '~' are allowed, so '$' or '%' in a name makes the
// segment invalid.
bool segmentChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}
}  // namespace

const std::string UrlPath::URI_ROOT = "/";
const std::string UrlPath::URI_ROOT_API = "/api/v1/";
const std::string UrlPath::RESERVED_KEY_ID = "id";
const std::string UrlPath::RESERVED_KEY_SPEC = "spec";
const std::string UrlPath::RESERVED_KEY_RIGHTS = "accessrights";
const std::string UrlPath::QUERY_FREETEXT_SEARCH = "$q";
const std::string UrlPath::QUERY_FIELDS = "$fields";
const std::string UrlPath::QUERY_SORTBY = "$sortby";
const std::string UrlPath::QUERY_PAGING_OFFSET = "$offset";
const std::string UrlPath::QUERY_PAGING_LIMIT = "$limit";
const std::string UrlPath::QUERY_EXPAND = "$expand";
const std::string UrlPath::QUERY_WILDCARD = "%";
const std::string UrlPath::QUERY_WILDCARD_HTML = "%25";

UrlPath::UrlPath() : m_characteristic(INVALID) {}

UrlPath::UrlPath(const Poco::URI& uri) : m_uri(uri), m_characteristic(INVALID) { parse(); }

UrlPath::UrlPath(const std::string& uri) : m_uri(uri), m_characteristic(INVALID) { parse(); }

bool UrlPath::isValidSegment(const std::string& segment) {
    // An empty segment is never a valid name.
    if (segment.empty()) return false;
    for (char c : segment) {
        if (!segmentChar(c)) return false;
    }
    return true;
}

void UrlPath::parse() {
    std::vector<std::string> segments;
    m_uri.getPathSegments(segments);
    // After a query failure the path is still classified, but INVALID is forced at the end so it
    // overrides any match.
    bool queryUsable = true;
    try {
        for (const auto& pair : m_uri.getQueryParameters()) m_queryParameters.emplace(pair.first, pair.second);
    } catch (const Poco::Exception&) {
        // A query that cannot be decoded makes the whole request unusable.
        m_queryParameters.clear();
        queryUsable = false;
    }
    const std::string& path = m_uri.getPath();
    // Only the exact path "/" is ROOT here; a path with no segments reaches ROOT through
    // parseSegments instead.
    if (path == URI_ROOT) {
        m_characteristic = ROOT;
    } else {
        if (path.compare(0, URI_ROOT_API.size(), URI_ROOT_API) == 0) {
            // The prefix guarantees at least the two API segments, which are dropped, so
            // "/api/v1/users/items" is classified from "users" and "items".
            segments.erase(segments.begin(), segments.begin() + 2);
            NUBOLIB_LOG(7, LOG_SOURCE, "removed API part of URI");
        }
        parseSegments(segments);
    }
    if (!queryUsable) m_characteristic = INVALID;
}

void UrlPath::parseSegments(const std::vector<std::string>& segments) {
    switch (segments.size()) {
        case 0:
            m_characteristic = ROOT;
            return;
        case 1:
            // A lone "id" keyword is ROOT_ID, and an invalid single segment stays INVALID.
            if (isKeyword(segments[0], RESERVED_KEY_ID)) {
                m_characteristic = ROOT_ID;
            } else if (isValidSegment(segments[0])) {
                m_service = segments[0];
                m_characteristic = SERVICE;
            }
            return;
        case 2: {
            // An invalid service name leaves the whole path INVALID, whatever the second segment
            // is.
            if (!isValidSegment(segments[0])) return;
            m_service = segments[0];
            const std::string& s1 = segments[1];
            if (isKeyword(s1, RESERVED_KEY_ID)) {
                m_characteristic = SERVICE_ID;
            } else if (isKeyword(s1, RESERVED_KEY_RIGHTS)) {
                m_resource = s1;
                m_characteristic = RESOURCE;
            } else if (isKeyword(s1, RESERVED_KEY_SPEC)) {
                m_resource = s1;
                m_characteristic = SERVICE_SPEC;
            } else if (isValidSegment(s1)) {
                m_resource = s1;
                m_characteristic = RESOURCE;
            }
            return;
        }
        case 3: {
            // With three segments, the first two must be valid names even when the third is a
            // keyword.
            if (!isValidSegment(segments[0]) || !isValidSegment(segments[1])) return;
            m_service = segments[0];
            m_resource = segments[1];
            const std::string& s2 = segments[2];
            if (isKeyword(s2, RESERVED_KEY_ID)) {
                m_characteristic = RESOURCE_ID;
            } else if (isKeyword(s2, RESERVED_KEY_SPEC)) {
                m_characteristic = RESOURCE_SPEC;
            } else if (isValidSegment(s2)) {
                m_element = s2;
                m_characteristic = ELEMENT;
                // Outside the cdn service an element must parse as a UUID, so "users/items/abc"
                // becomes INVALID; a cdn element may be any valid name.
                if (m_service != SERVICE_CDN) {
                    try {
                        Poco::UUID check(s2);
                        (void)check;
                    } catch (const Poco::SyntaxException&) {
                        m_characteristic = INVALID;
                    }
                }
            }
            return;
        }
        // Four or more segments stay INVALID.
        default:
            return;
    }
}

bool UrlPath::isReservedKeyword(Characteristic c) {
    // Values above 9 are never reserved; for the others, the mask bit at the characteristic's
    // numeric position decides.
    const unsigned value = static_cast<unsigned>(c);
    return value <= 9 && ((0x374u >> value) & 1u) != 0;
}

// Depth runs from 0 for the root forms up to 3 for ELEMENT. INVALID gives -1, and so does any
// value outside the enum, which is also logged.
int UrlPath::getCharacteristicLevel(Characteristic c) {
    switch (c) {
        case INVALID:
            return -1;
        case ROOT:
        case ROOT_ID:
            return 0;
        case SERVICE:
        case SERVICE_ID:
        case SERVICE_SPEC:
        case SERVICE_ACCESSRIGHTS:
            return 1;
        case RESOURCE:
        case RESOURCE_ID:
        case RESOURCE_SPEC:
            return 2;
        case ELEMENT:
            return 3;
    }
    NUBOLIB_LOG(3, LOG_SOURCE, "Invalid characteristics found. " + std::to_string(static_cast<long>(c)));
    return -1;
}

int UrlPath::compareCharacteristic(Characteristic a, Characteristic b) {
    // Positive when b is deeper than a and zero for equal depth; for example, SERVICE against
    // ELEMENT gives 3 - 1 = 2.
    return getCharacteristicLevel(b) - getCharacteristicLevel(a);
}

bool UrlPath::operator==(const UrlPath& other) const {
    // Equality ignores the URI text and the query, so the same path with different queries
    // compares equal.
    return m_characteristic == other.m_characteristic && m_service == other.m_service &&
           m_resource == other.m_resource && m_element == other.m_element;
}

bool UrlPath::operator<(const UrlPath& other) const {
    // Between two valid paths the shallower sorts first. When either is invalid or both have the
    // same depth, names decide: element first, then resource, then service.
    if (isValid() && other.isValid()) {
        const int mine = getCharacteristicLevel(m_characteristic);
        const int theirs = getCharacteristicLevel(other.m_characteristic);
        if (mine != theirs) return mine < theirs;
    }
    if (m_element != other.m_element) return m_element < other.m_element;
    if (m_resource != other.m_resource) return m_resource < other.m_resource;
    return m_service < other.m_service;
}

// This overload decodes the query from the URI again on every call, while the name lookups below
// use the multimap filled once by parse.
Poco::URI::QueryParameters UrlPath::getQueryParameters() const { return m_uri.getQueryParameters(); }

std::vector<std::string> UrlPath::getQueryParameters(const std::string& name) const {
    std::vector<std::string> values;
    auto range = m_queryParameters.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
}

bool UrlPath::hasQueryParameter(const std::string& name) const { return m_queryParameters.count(name) != 0; }

// These comparisons ignore case, unlike operator== and operator<.
bool UrlPath::isServiceEqual(const std::string& text) const { return Poco::icompare(m_service, text) == 0; }

bool UrlPath::isResourceEqual(const std::string& text) const { return Poco::icompare(m_resource, text) == 0; }

bool UrlPath::isElementEqual(const std::string& text) const { return Poco::icompare(m_element, text) == 0; }

}  // namespace Command
}  // namespace Nubo
