#pragma once
// A NuBo URL split into service, resource and element, with what it addresses
// and its decoded query parameters.

#include <map>
#include <string>
#include <vector>

#include <Poco/URI.h>

namespace Nubo {
namespace Command {

/// The parsed path of one NuBo request. A path that does not fit the NuBo
/// grammar never throws: its characteristic is `INVALID`.
///
/// Threading: a value class; one thread at a time.
class UrlPath {
public:
    enum Characteristic {
        INVALID = 0,
        ROOT = 1,
        ROOT_ID = 2,
        SERVICE = 3,
        SERVICE_ID = 4,
        SERVICE_SPEC = 5,
        SERVICE_ACCESSRIGHTS = 6,
        RESOURCE = 7,
        RESOURCE_ID = 8,
        RESOURCE_SPEC = 9,
        ELEMENT = 0xFFFFFFF
    };

    static const std::string URI_ROOT;
    static const std::string URI_ROOT_API;
    static const std::string RESERVED_KEY_ID;
    static const std::string RESERVED_KEY_SPEC;
    static const std::string RESERVED_KEY_RIGHTS;
    static const std::string QUERY_FREETEXT_SEARCH;
    static const std::string QUERY_FIELDS;
    static const std::string QUERY_SORTBY;
    static const std::string QUERY_PAGING_OFFSET;
    static const std::string QUERY_PAGING_LIMIT;
    static const std::string QUERY_EXPAND;
    static const std::string QUERY_WILDCARD;
    static const std::string QUERY_WILDCARD_HTML;

    UrlPath();
    explicit UrlPath(const Poco::URI& uri);
    /// Throws Poco's URI exceptions for a text that is no URI.
    explicit UrlPath(const std::string& uri);

    const Poco::URI& getUri() const { return m_uri; }
    const std::string& getService() const { return m_service; }
    const std::string& getResource() const { return m_resource; }
    const std::string& getElement() const { return m_element; }
    Characteristic getCharacteristic() const { return m_characteristic; }
    void setCharacteristicInvalid() { m_characteristic = INVALID; }
    bool isValid() const { return m_characteristic != INVALID; }

    /// True for the identity, self-description and access-rights keywords.
    static bool isReservedKeyword(Characteristic c);
    bool isReservedKeyword() const { return isReservedKeyword(m_characteristic); }
    /// -1 for `INVALID` and unknown values (which are logged), 0 root,
    /// 1 service, 2 resource, 3 element.
    static int getCharacteristicLevel(Characteristic c);
    /// Level of `b` minus level of `a`.
    static int compareCharacteristic(Characteristic a, Characteristic b);

    /// Equal characteristic and segments; URI and query play no part.
    bool operator==(const UrlPath& other) const;
    bool operator!=(const UrlPath& other) const { return !(*this == other); }
    /// Valid paths by level first, then element, resource, service texts.
    bool operator<(const UrlPath& other) const;

    /// The decoded query pairs in query order.
    Poco::URI::QueryParameters getQueryParameters() const;
    /// Every value of `name` in query order.
    std::vector<std::string> getQueryParameters(const std::string& name) const;
    bool hasQueryParameter(const std::string& name) const;

    /// Segment comparisons without regard to ASCII letter case.
    bool isServiceEqual(const std::string& text) const;
    bool isResourceEqual(const std::string& text) const;
    bool isElementEqual(const std::string& text) const;

    /// True when `segment` is one or more of A-Z, a-z, 0-9, '_', '.', '-', '~'.
    static bool isValidSegment(const std::string& segment);

private:
    void parse();
    void parseSegments(const std::vector<std::string>& segments);

    Poco::URI m_uri;
    std::string m_service;
    std::string m_resource;
    std::string m_element;
    Characteristic m_characteristic;
    std::multimap<std::string, std::string> m_queryParameters;
};

}  // namespace Command
}  // namespace Nubo
