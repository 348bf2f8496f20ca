#pragma once
// The parsed data side of one NuBo request: its URL path and the criteria its
// query asks for.

#include <list>
#include <map>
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
/// Threading: one thread at a time; criteria are immutable and shared by
/// copies.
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

    const Poco::URI& getUri() const { return m_urlPath.getUri(); }
    const UrlPath& getUrlPath() const { return m_urlPath; }
    const RenderCriteria& getRenderCriteria() const { return m_renderCriteria; }
    const SearchCriteria& getSearchCriteria() const { return m_searchCriteria; }

    bool hasAnyCriteria() const { return hasRenderCriteria() || hasSearchCriteria(); }
    bool hasRenderCriteria() const { return !m_renderCriteria.empty(); }
    bool hasSearchCriteria() const { return !m_searchCriteria.empty(); }
    bool hasFieldsCriteria() const { return m_renderCriteria.count(keyOf<FilterParameter>()) != 0; }
    bool hasSortbyCriteria() const { return m_renderCriteria.count(keyOf<SortingParameter>()) != 0; }
    bool hasPagingCriteria() const { return m_renderCriteria.count(keyOf<Paging>()) != 0; }
    bool hasExpandCriteria() const { return m_renderCriteria.count(keyOf<LevelExpansion>()) != 0; }
    bool hasPropertyExpandCriteria() const { return m_renderCriteria.count(keyOf<PropertyExpansion>()) != 0; }
    bool hasFreetextCriteria() const { return m_searchCriteria.count(keyOf<AnyValueSearch>()) != 0; }
    bool hasAttributeCriteria() const { return m_searchCriteria.count(keyOf<AttributeValueSearch>()) != 0; }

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
        extractCriteria<T, RenderCriterion>(found, m_renderCriteria);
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
    void parsePair(const std::string& name, const std::string& value, std::string& offset, std::string& limit);

    UrlPath m_urlPath;
    RenderCriteria m_renderCriteria;
    SearchCriteria m_searchCriteria;
};

}  // namespace Command
}  // namespace Nubo
