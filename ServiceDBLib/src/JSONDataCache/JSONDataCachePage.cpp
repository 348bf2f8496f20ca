// One page of a resource, selected without copying the objects outside it.
//
// The answer built from every object searches the objects' JSON forms
// again, sorts them and cuts out the page. Each of these steps reads only
// some members of each object: the search the members its criteria name
// (all of them for a free text), the sort the members it sorts by, the
// paging the "id". Those members are read from the stored values
// (`memberOf`), so that the same objects pass, in the same order, and only
// the page's objects need to be copied, expanded and written as JSON.

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/Query/SortingParameter.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"

namespace Nubo {
namespace JSONDataCache {

using Command::QueryFilterJSON;
using Command::SortingParameter;
using DBData::XObject;

namespace {

bool namesAnAttribute(const DBData::Element& element, const SortingParameter& sorting) {
    for (const auto& field : sorting.getFields()) {
        if (element.getAttributes().count(field.getName()) != 0) return true;
    }
    return false;
}

}  // namespace

bool JSONDataCache::selectPage(const Command::RequestBase& request, std::vector<Poco::SharedPtr<XObject>>& page,
                               Poco::SharedPtr<Poco::JSON::Object>& paging, Command::Paging::EventId& event) {
    const Command::UrlPath& path = request.getUrlPath();
    if (path.getCharacteristic() != Command::UrlPath::RESOURCE) return false;
    const Poco::SharedPtr<DBData::Element> element = selectElement(path.getService(), path.getResource());
    if (element.isNull()) return false;

    std::vector<long> ids;
    if (!searchIndexes(request, *element, ids)) {
        ids.reserve(element->getXObjectIds().size());
        for (const auto& entry : element->getXObjectIds()) ids.push_back(entry.first);
    }
    std::vector<Poco::SharedPtr<XObject>> selected;
    if (ids.empty() || !m_objects.getWithValues(ids, selected)) return false;
    for (const auto& object : selected) {
        if (!readableInPlace(*object)) return false;
    }
    const int level = getExpansionLevel(request);

    AttributeSearches attributes;
    FreetextSearches freetexts;
    Command::RequestBase::extractCriteria<Command::AttributeValueSearch, Command::SearchCriterion>(
        attributes, request.getSearchCriteria());
    Command::RequestBase::extractCriteria<Command::AnyValueSearch, Command::SearchCriterion>(
        freetexts, request.getSearchCriteria());
    if (!attributes.empty() || !freetexts.empty()) {
        std::vector<Poco::SharedPtr<XObject>> kept;
        kept.reserve(selected.size());
        for (const auto& object : selected) {
            if (passesSearch(*object, level, attributes, freetexts)) kept.push_back(object);
        }
        selected.swap(kept);
    }

    Poco::SharedPtr<SortingParameter> sorting = request.getFirstCriterion<SortingParameter>();
    std::vector<std::size_t> order;
    if (sorting.isNull() && !namesAnAttribute(*element, SortingParameter::defaultOrder())) {
        // No object has the default order's member: all compare equal.
        order = QueryFilterJSON::defaultOrderPositions(selected.size());
    } else {
        if (sorting.isNull()) sorting = new SortingParameter(SortingParameter::defaultOrder());
        std::vector<Command::SortKey> keys;
        keys.reserve(selected.size() * sorting->getFields().size());
        Poco::Dynamic::Var scratch;
        for (const auto& object : selected) {
            for (const auto& field : sorting->getFields()) {
                const Poco::Dynamic::Var* member = memberNamed(*object, field.getName(), level, scratch);
                keys.push_back(member == nullptr ? Command::SortKey() : Command::SortKey(*member));
            }
        }
        order = QueryFilterJSON::sortedPositions(*sorting, keys, selected.size());
    }

    std::size_t first = 0;
    std::size_t length = selected.size();
    paging = nullptr;
    event = Command::Paging::OFFSET_ACCEPTABLE;
    const Poco::SharedPtr<Command::Paging> criterion = QueryFilterJSON::pagingFor(request, selected.size());
    if (!criterion.isNull()) {
        // An object's "id" in its JSON form is its UUID text.
        const auto idAt = [&](std::size_t i) { return selected[order[i]]->getUUID(); };
        event = QueryFilterJSON::pagePositions(request, *criterion, selected.size(), idAt, first, length, paging);
    }
    std::vector<Poco::SharedPtr<XObject>> copies;
    copies.reserve(length);
    for (std::size_t i = first; i < first + length; ++i) {
        copies.push_back(selectXObject(selected[order[i]]->getDBID(), level));
    }
    page.swap(copies);
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
