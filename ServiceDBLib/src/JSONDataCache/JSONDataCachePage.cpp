// One page of a resource in the default order, selected without copying the
// objects outside it.
//
// Without "$sortby" every object compares equal, so the sort alone decides
// the order, and it depends only on the number of objects. Without a search
// every object of the element passes the query filter. The page's positions
// therefore follow from the ids of all objects, and only the page's objects
// need to be copied, expanded and written as JSON.

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/Query/SortingParameter.h"
#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"

namespace Nubo {
namespace JSONDataCache {

using Command::QueryFilterJSON;
using DBData::XObject;

bool JSONDataCache::selectDefaultOrderPage(const Command::RequestBase& request,
                                           std::vector<Poco::SharedPtr<XObject>>& page,
                                           Poco::SharedPtr<Poco::JSON::Object>& paging,
                                           Command::Paging::EventId& event) {
    if (request.hasSearchCriteria() || request.hasSortbyCriteria()) return false;
    const Command::UrlPath& path = request.getUrlPath();
    if (path.getCharacteristic() != Command::UrlPath::RESOURCE) return false;
    const Poco::SharedPtr<DBData::Element> element = selectElement(path.getService(), path.getResource());
    if (element.isNull()) return false;
    const Command::SortingParameter defaultOrder = Command::SortingParameter::defaultOrder();
    for (const auto& field : defaultOrder.getFields()) {
        if (element->getAttributes().count(field.getName()) != 0) return false;
    }

    std::vector<long> ids;
    ids.reserve(element->getXObjectIds().size());
    for (const auto& entry : element->getXObjectIds()) ids.push_back(entry.first);
    if (ids.empty() || !m_objects.holdsWithValues(ids)) return false;

    const std::vector<std::size_t> order = QueryFilterJSON::defaultOrderPositions(ids.size());
    std::size_t first = 0;
    std::size_t length = ids.size();
    paging = nullptr;
    event = Command::Paging::OFFSET_ACCEPTABLE;
    const Poco::SharedPtr<Command::Paging> criterion = QueryFilterJSON::pagingFor(request, ids.size());
    if (!criterion.isNull()) {
        // An object's "id" in its JSON form is its UUID text.
        const auto idAt = [&](std::size_t i) { return m_objects.get(ids[order[i]])->getUUID(); };
        event = QueryFilterJSON::pagePositions(request, *criterion, ids.size(), idAt, first, length, paging);
    }
    const int level = getExpansionLevel(request);
    std::vector<Poco::SharedPtr<XObject>> selected;
    selected.reserve(length);
    for (std::size_t i = first; i < first + length; ++i) selected.push_back(selectXObject(ids[order[i]], level));
    page.swap(selected);
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
