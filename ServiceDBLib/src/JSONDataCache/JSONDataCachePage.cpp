// One page of a resource, selected without copying the objects outside it.
//
// The answer built from every object searches the objects' JSON forms
// again, sorts them and cuts out the page. Each of these steps reads only
// some members of each object: the search the members its criteria name
// (all of them for a free text), the sort the members it sorts by, the
// paging the "id". Those members are read from the stored values
// (`StoredMembers`), so that the same objects pass, in the same order, and
// only the page's objects need to be copied, expanded and written as JSON.
// The selection in its order is kept for the next request that selects in
// the same way, as long as the object cache has not changed: the paging of
// every page of a query reads it.

#include "JSONDataCache/DBDataToJSONTransformator.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/Query/SortingParameter.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"
#include "SelectionMemo.h"
#include "StoredMembers.h"

namespace Nubo {
namespace JSONDataCache {

using Command::QueryFilterJSON;
using Command::SortingParameter;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

using AttributeSearches = QueryFilterJSON::AttributeSearches;
using FreetextSearches = QueryFilterJSON::FreetextSearches;

void extractSearches(const Command::RequestBase& request, AttributeSearches& attributes, FreetextSearches& freetexts) {
    Command::RequestBase::extractCriteria<Command::AttributeValueSearch, Command::SearchCriterion>(
        attributes, request.getSearchCriteria());
    Command::RequestBase::extractCriteria<Command::AnyValueSearch, Command::SearchCriterion>(
        freetexts, request.getSearchCriteria());
}

bool namesAnAttribute(const DBData::Element& element, const SortingParameter& sorting) {
    for (const auto& field : sorting.getFields()) {
        if (element.getAttributes().count(field.getName()) != 0) return true;
    }
    return false;
}

/// The query filter's search on the JSON form of a stored object: every
/// attribute search matches its member, every free-text search some member.
class Search {
public:
    Search(const Command::RequestBase& request, const StoredMembers& members) : m_members(members) {
        extractSearches(request, m_attributes, m_freetexts);
        for (const auto& search : m_attributes) {
            m_named.push_back(members.member(search.isNull() ? std::string() : search->getAttributeName()));
        }
    }

    bool empty() const { return m_attributes.empty() && m_freetexts.empty(); }

    /// Sets `passes`; false when the object cannot be read in place.
    bool judge(const XObject& object, bool& passes) const {
        passes = false;
        Var scratch;
        for (std::size_t i = 0; i < m_attributes.size(); ++i) {
            if (m_attributes[i].isNull()) return true;
            const Var* member = nullptr;
            if (!m_members.read(object, m_named[i], member, scratch)) return false;
            if (member == nullptr || !m_attributes[i]->match(*member)) return true;
        }
        for (const auto& search : m_freetexts) {
            if (search.isNull()) return true;
            bool found = false;
            if (!m_members.anyMember(object, [&search](const Var& member) { return search->match(member); }, found)) {
                return false;
            }
            if (!found) return true;
        }
        passes = true;
        return true;
    }

private:
    const StoredMembers& m_members;
    AttributeSearches m_attributes;
    FreetextSearches m_freetexts;
    std::vector<StoredMembers::Member> m_named;
};

/// What decides a selection besides the resource and the object cache: the
/// expansion level, the search criteria and the sort. Each text goes in with
/// its length in front, so that no two lists of texts give the same key.
std::string selectionKey(const Command::RequestBase& request, int level) {
    std::string key;
    const auto add = [&key](const std::string& text) {
        key += std::to_string(text.size());
        key += ':';
        key += text;
    };
    const Command::UrlPath& path = request.getUrlPath();
    add(path.getService());
    add(path.getResource());
    add(std::to_string(level));
    AttributeSearches attributes;
    FreetextSearches freetexts;
    extractSearches(request, attributes, freetexts);
    for (const auto& search : attributes) {
        add(search.isNull() ? "none" : "attribute");
        if (search.isNull()) continue;
        add(search->getAttributeName());
        add(search->getQueryValue());
    }
    for (const auto& search : freetexts) {
        add(search.isNull() ? "none" : "freetext");
        if (!search.isNull()) add(search->getQueryValue());
    }
    const Poco::SharedPtr<SortingParameter> sorting = request.getFirstCriterion<SortingParameter>();
    add(sorting.isNull() ? "default order" : "sorted");
    if (!sorting.isNull()) {
        for (const auto& field : sorting->getFields()) {
            add(field.isOrderDescending() ? "-" : "+");
            add(field.getName());
        }
    }
    return key;
}

}  // namespace

const Var* JSONDataCache::memberOf(const XObject& object, const DBData::AttributeValue& value, int level,
                                   Var& scratch) {
    DBData::AttributeValue expanded(value);
    std::vector<std::string> path{object.getUUID()};
    expandValue(object, expanded, level, path);
    if (!DBDataToJSONTransformator::handleAttributeValue(expanded.getType(), expanded.getName(), expanded.isArray(),
                                                         expanded.getValue(), level, scratch)) {
        return nullptr;
    }
    return &scratch;
}

bool JSONDataCache::selectPage(const Command::RequestBase& request, std::vector<Poco::SharedPtr<XObject>>& page,
                               Poco::SharedPtr<Poco::JSON::Object>& paging, Command::Paging::EventId& event) {
    const Command::UrlPath& path = request.getUrlPath();
    if (path.getCharacteristic() != Command::UrlPath::RESOURCE) return false;
    const Poco::SharedPtr<DBData::Element> element = selectElement(path.getService(), path.getResource());
    if (element.isNull()) return false;
    const int level = getExpansionLevel(request);

    const std::string key = selectionKey(request, level);
    const unsigned long version = m_objects.version();
    SelectionMemo::Kept ordered = m_selections->find(key, version);
    if (ordered == nullptr) {
        auto selected = std::make_shared<SelectionMemo::Objects>();
        if (!selectOrdered(request, *element, level, *selected)) return false;
        ordered = selected;
        // Kept only when reading the members wrote nothing (a dangling
        // reference removed): an array emptied so is null this time only.
        if (m_objects.version() == version) m_selections->keep(key, version, ordered);
    }
    const SelectionMemo::Objects& objects = *ordered;

    std::size_t first = 0;
    std::size_t length = objects.size();
    paging = nullptr;
    event = Command::Paging::OFFSET_ACCEPTABLE;
    const Poco::SharedPtr<Command::Paging> criterion = QueryFilterJSON::pagingFor(request, objects.size());
    if (!criterion.isNull()) {
        // An object's "id" in its JSON form is its UUID text.
        const auto idAt = [&objects](std::size_t i) { return objects[i]->getUUID(); };
        event = QueryFilterJSON::pagePositions(request, *criterion, objects.size(), idAt, first, length, paging);
    }
    std::vector<Poco::SharedPtr<XObject>> copies;
    copies.reserve(length);
    for (std::size_t i = first; i < first + length; ++i) copies.push_back(selectXObject(objects[i]->getDBID(), level));
    page.swap(copies);
    return true;
}

bool JSONDataCache::selectOrdered(const Command::RequestBase& request, const DBData::Element& element, int level,
                                  std::vector<Poco::SharedPtr<XObject>>& ordered) {
    std::vector<long> ids;
    if (!searchIndexes(request, element, ids)) {
        ids.reserve(element.getXObjectIds().size());
        for (const auto& entry : element.getXObjectIds()) ids.push_back(entry.first);
    }
    std::vector<Poco::SharedPtr<XObject>> stored;
    if (ids.empty() || !m_objects.getWithValues(ids, stored)) return false;

    const StoredMembers members(element, [this, level](const XObject& object, const DBData::AttributeValue& value,
                                                       Var& scratch) { return memberOf(object, value, level, scratch); });
    const Search search(request, members);
    Poco::SharedPtr<SortingParameter> sorting = request.getFirstCriterion<SortingParameter>();
    // Without "$sortby" the default order decides; when no object can have
    // its member, every object compares equal and the sort alone decides.
    const bool allEqual = sorting.isNull() && !namesAnAttribute(element, SortingParameter::defaultOrder());
    if (sorting.isNull()) sorting = new SortingParameter(SortingParameter::defaultOrder());
    std::vector<StoredMembers::Member> sortedBy;
    if (!allEqual) {
        for (const auto& field : sorting->getFields()) sortedBy.push_back(members.member(field.getName()));
    }

    // One pass over the objects, each read while it is at hand.
    std::vector<std::size_t> selected;
    selected.reserve(stored.size());
    std::vector<Command::SortKey> keys;
    keys.reserve(stored.size() * sortedBy.size());
    Var scratch;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const XObject& object = *stored[i];
        if (!members.readable(object)) return false;
        bool passes = true;
        if (!search.empty() && !search.judge(object, passes)) return false;
        if (!passes) continue;
        selected.push_back(i);
        for (const auto& member : sortedBy) {
            const Var* value = nullptr;
            if (!members.read(object, member, value, scratch)) return false;
            keys.push_back(value == nullptr ? Command::SortKey() : Command::SortKey(*value));
        }
    }
    const std::vector<std::size_t> order = allEqual
                                               ? QueryFilterJSON::defaultOrderPositions(selected.size())
                                               : QueryFilterJSON::sortedPositions(*sorting, keys, selected.size());
    std::vector<Poco::SharedPtr<XObject>> result;
    result.reserve(order.size());
    for (std::size_t position : order) result.push_back(stored[selected[position]]);
    ordered.swap(result);
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
