#pragma once
// The parsed data side of one NuBo request: its URL path and the criteria its
// query asks for.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/SharedPtr.h>
#include <Poco/URI.h>

#include "Nubo/Command/Query/Expansion.h"
#include "Nubo/Command/Query/FilterParameter.h"
#include "Nubo/Command/Query/Paging.h"
#include "Nubo/Command/Query/QueryParameter.h"
#include "Nubo/Command/Query/SortingParameter.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace Command {

/// Parses the query into criteria, keyed by their concrete class. A query
/// key that cannot be used turns the path's characteristic `INVALID`; the
/// remaining keys are still parsed. Parsing never throws for client text.
///
/// Threading: one thread at a time; the parsed path and criteria are
/// immutable and shared by copies (and by `shareParsed`).
class RequestBase {
public:
    template <class B>
    using CriteriaList = std::vector<Poco::SharedPtr<B>>;
    using RenderCriteria = std::map<std::string, CriteriaList<RenderCriterion>>;
    using SearchCriteria = std::map<std::string, CriteriaList<SearchCriterion>>;

    RequestBase();
    explicit RequestBase(const Poco::URI& uri);
    /// Throws Poco's URI exceptions for a text that is no URI.
    explicit RequestBase(const std::string& uri);
    explicit RequestBase(const UrlPath& path);
    virtual ~RequestBase() = default;

    /// Re-parses from `uri` unless it equals the stored URI.
    void initializeFromUri(const Poco::URI& uri);
    /// Parses the stored URI's query; replaces all criteria.
    void initialize();

    const Poco::URI& getUri() const { return m_parsed->urlPath.getUri(); }
    const UrlPath& getUrlPath() const { return m_parsed->urlPath; }
    const RenderCriteria& getRenderCriteria() const { return m_parsed->renderCriteria; }
    const SearchCriteria& getSearchCriteria() const { return m_parsed->searchCriteria; }

    /// Takes over the parsed path and criteria of `other` when it is a
    /// request of the same URI, so that equal requests kept side by side
    /// hold them once; false, and nothing changed, for another URI.
    bool shareParsed(const RequestBase& other);

    bool hasAnyCriteria() const { return hasRenderCriteria() || hasSearchCriteria(); }
    bool hasRenderCriteria() const { return !getRenderCriteria().empty(); }
    bool hasSearchCriteria() const { return !getSearchCriteria().empty(); }
    bool hasFieldsCriteria() const { return getRenderCriteria().count(keyOf<FilterParameter>()) != 0; }
    bool hasSortbyCriteria() const { return getRenderCriteria().count(keyOf<SortingParameter>()) != 0; }
    bool hasPagingCriteria() const { return getRenderCriteria().count(keyOf<Paging>()) != 0; }
    bool hasExpandCriteria() const { return getRenderCriteria().count(keyOf<LevelExpansion>()) != 0; }
    bool hasPropertyExpandCriteria() const { return getRenderCriteria().count(keyOf<PropertyExpansion>()) != 0; }
    bool hasFreetextCriteria() const { return getSearchCriteria().count(keyOf<AnyValueSearch>()) != 0; }
    bool hasAttributeCriteria() const { return getSearchCriteria().count(keyOf<AttributeValueSearch>()) != 0; }

    /// The first level expansion's level, 0 without one.
    unsigned int getExpansionLevel() const;
    /// The first property expansion's names; false (list unchanged) without one.
    bool getExpansionProperties(std::vector<std::string>& properties) const;

    /// Appends the stored criteria of class T (empty pointers where an entry
    /// is no T); leaves `out` unchanged when there are none.
    template <class T, class B>
    static void extractCriteria(std::vector<Poco::SharedPtr<T>>& out, const std::map<std::string, CriteriaList<B>>& map) {
        auto it = map.find(keyOf<T>());
        if (it == map.end()) return;
        for (const auto& entry : it->second) {
            out.push_back(entry.isNull() ? Poco::SharedPtr<T>() : Poco::SharedPtr<T>(entry.template cast<T>()));
        }
    }

    /// Points `out` at the stored list of class T itself.
    template <class T, class B>
    static bool getCriteria(const CriteriaList<B>*& out, const std::map<std::string, CriteriaList<B>>& map) {
        auto it = map.find(keyOf<T>());
        if (it == map.end()) return false;
        out = &it->second;
        return true;
    }

    /// The first render criterion of class T, or an empty pointer.
    template <class T>
    Poco::SharedPtr<T> getFirstCriterion() const {
        std::vector<Poco::SharedPtr<T>> found;
        extractCriteria<T, RenderCriterion>(found, getRenderCriteria());
        return found.empty() ? Poco::SharedPtr<T>() : found.front();
    }

    /// The key under which criteria of class T are stored.
    template <class T>
    static std::string keyOf() {
        return typeid(T).name();
    }

private:
    template <class T, class B>
    static void append(std::map<std::string, CriteriaList<B>>& map, const Poco::SharedPtr<T>& criterion) {
        map[keyOf<T>()].push_back(criterion);
    }
    /// A URL path and the criteria of its query; never changed once a
    /// request holds it.
    struct Parsed {
        UrlPath urlPath;
        RenderCriteria renderCriteria;
        SearchCriteria searchCriteria;
    };

    /// Parses `parsed.urlPath`'s query into its criteria.
    static void parseQuery(Parsed& parsed);
    static void parsePair(Parsed& parsed, const std::string& name, const std::string& value, std::string& offset,
                          std::string& limit);

    std::shared_ptr<const Parsed> m_parsed;
};

}  // namespace Command
}  // namespace Nubo
