// Selection of objects for a request and expansion of the selected copies.

#include <algorithm>
#include <map>
#include <set>

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace JSONDataCache {

using DBData::AttributeValue;
using DBData::Element;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

/// A text matches a search value as a whole: each run of "%" stands for any
/// text without a line feed, every other character for itself, letter case
/// included; one final line feed of the text may stay outside the match. No
/// client text becomes a regular expression, and a match never backtracks: it
/// finds the pattern's pieces in the text one after another.
using Patterns = std::vector<Command::WildcardPattern>;

/// Matches a text that one of the patterns matches; none: matches nothing
/// (an attribute key given without any search value).
DBData::Index::TextMatch anyOf(Patterns patterns) {
    // The patterns are moved into the closure, so the returned match owns them and stays usable
    // after the caller's vector is gone. Each call tries the patterns in order and stops at the
    // first that matches the whole text.
    return [patterns = std::move(patterns)](const std::string& text) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&text](const Command::WildcardPattern& pattern) { return pattern.matches(text); });
    };
}

}  // namespace

// Property-expand criteria always give level 1, whatever level the request names. Otherwise the
// level is compared as unsigned before the cast, so a request above MAX_EXPANSION_LEVEL gets
// MAX_EXPANSION_LEVEL and never a wrapped negative int.
int JSONDataCache::getExpansionLevel(const Command::RequestBase& request) {
    if (request.hasPropertyExpandCriteria()) return 1;
    const unsigned int level = request.getExpansionLevel();
    return level > static_cast<unsigned int>(MAX_EXPANSION_LEVEL) ? MAX_EXPANSION_LEVEL : static_cast<int>(level);
}

// Only resource paths are served. A false from searchIndexes means the request has nothing to
// filter, so every object of the element is copied. Otherwise only the hit ids are copied and
// expanded. A search that hits nothing returns true with an empty `out`, while the unfiltered path
// returns false when it finds no object.
bool JSONDataCache::selectXObjectsByRequest(const Command::RequestBase& request,
                                            std::vector<Poco::SharedPtr<XObject>>& out) {
    const Command::UrlPath& path = request.getUrlPath();
    if (path.getCharacteristic() != Command::UrlPath::RESOURCE) {
        DB_LOG_ERROR("selectXObjects by Request supports only selection on resource level");
        return false;
    }
    const Poco::SharedPtr<Element> element = selectElement(path.getService(), path.getResource());
    if (element.isNull()) {
        DB_LOG_ERROR("selectXObjects by Request: element info for resource " + path.getService() + "/" +
                     path.getResource() + "/ not found");
        return false;
    }
    const int level = getExpansionLevel(request);
    std::vector<long> ids;
    if (!searchIndexes(request, *element, ids)) return selectXObjectsFromElement(*element, out, level);
    std::vector<Poco::SharedPtr<XObject>> selected;
    for (long id : ids) {
        Poco::SharedPtr<XObject> object = selectXObject(id, level);
        // An id from an index whose object is no longer in the object cache is logged and skipped
        // rather than failing the whole selection.
        if (object.isNull()) {
            DB_LOG_WARNING("Could not find XObject with DB ID " + std::to_string(id));
            continue;
        }
        selected.push_back(object);
    }
    // `out` is replaced only here, so earlier returns leave the caller's vector as it was.
    out.swap(selected);
    return true;
}

// Attribute searches are ANDed across attributes, and the search values of one attribute are ORed.
// The free text must match in at least one index of the element. The ids come out ascending
// because they are read from a std::map or std::set. A true result with empty `ids` means a search
// that matched nothing, not an unfiltered request.
bool JSONDataCache::searchIndexes(const Command::RequestBase& request, const Element& element,
                                  std::vector<long>& ids) const {
    std::string freeText;
    if (request.hasAnyCriteria()) {
        std::vector<Poco::SharedPtr<Command::AnyValueSearch>> texts;
        Command::RequestBase::extractCriteria<Command::AnyValueSearch>(texts, request.getSearchCriteria());
        // Only the first free-text criterion is used; any further ones are ignored here.
        if (!texts.empty() && !texts.front().isNull()) freeText = texts.front()->getQueryValue();
    }
    std::map<std::string, DBData::Index::TextMatch> criteria;
    if (request.hasAttributeCriteria()) {
        std::vector<Poco::SharedPtr<Command::AttributeValueSearch>> searches;
        Command::RequestBase::extractCriteria<Command::AttributeValueSearch>(searches, request.getSearchCriteria());
        for (const auto& search : searches) {
            // A second search on the same attribute name is skipped, so the first one decides for
            // that attribute.
            if (search.isNull() || criteria.count(search->getAttributeName()) != 0) continue;
            const std::vector<std::string>& values = search->getSearchValues();
            // An attribute given without values yields an empty pattern list, and anyOf then
            // matches no text, so no object can pass that criterion.
            criteria[search->getAttributeName()] = anyOf(Patterns(values.begin(), values.end()));
        }
    }
    // Returning false tells the caller there is nothing to filter by.
    if (criteria.empty() && freeText.empty()) return false;

    // The free text is one pattern as a whole, commas included.
    DBData::Index::TextMatch freeMatch;
    if (!freeText.empty()) freeMatch = anyOf(Patterns{Command::WildcardPattern(freeText)});
    std::set<long> freeHits;
    std::map<long, std::size_t> attributeHits;
    for (const auto& named : element.getIndexes()) {
        if (named.second.isNull()) poco_bugcheck();
        if (freeMatch) {
            // The free text is tried against every index, so an object is a free-text hit when any
            // indexed attribute matches.
            for (const auto& entry : named.second->findMatching(freeMatch)) freeHits.insert(entry.getXObjId());
        }
        // A criterion naming an attribute without an index is never counted. No object can then
        // reach criteria.size(), and the result is empty.
        const auto criterion = criteria.find(named.first);
        if (criterion != criteria.end()) {
            // An array attribute may hit one object with several items.
            std::set<long> hit;
            for (const auto& entry : named.second->findMatching(criterion->second)) hit.insert(entry.getXObjId());
            // Counting once per attribute makes the count the number of distinct criteria an
            // object met. For example, with criteria on "a" and "b", an object matching "a"
            // through two array items still counts 1 after "a", and 2 only after "b" matches too.
            for (long id : hit) ++attributeHits[id];
        }
    }
    std::vector<long> found;
    if (!criteria.empty()) {
        for (const auto& counted : attributeHits) {
            // The free text is an extra condition on top of the attribute criteria, not an
            // alternative to them.
            if (counted.second == criteria.size() && (freeText.empty() || freeHits.count(counted.first) != 0)) {
                found.push_back(counted.first);
            }
        }
    } else {
        // With only a free text, every free-text hit is taken.
        found.assign(freeHits.begin(), freeHits.end());
    }
    ids.swap(found);
    return true;
}

// Values are looked up by exact index find, not by pattern, and the hits of each criterion are
// intersected. Unknown attributes are skipped, so they do not restrict the result. If every
// attribute is unknown, `ids` is left as the caller passed it and true is returned.
bool JSONDataCache::selectXObjectIDsWithAttributesOfValues(const std::string& service, const std::string& resource,
                                                           std::vector<long>& ids,
                                                           const std::vector<std::pair<std::string, Var>>& criteria) {
    if (criteria.empty()) {
        DB_LOG_WARNING("Don't use this function with empty parameters!");
        return false;
    }
    const Poco::SharedPtr<Element> element = selectElement(service, resource);
    if (element.isNull()) {
        DB_LOG_ERROR("Element for resource /" + service + "/" + resource + " not found.");
        return false;
    }
    bool first = true;
    for (const auto& criterion : criteria) {
        const auto index = element->getIndexes().find(criterion.first);
        if (index == element->getIndexes().end() || index->second.isNull()) {
            DB_LOG_WARNING("JSONDataCache::selectXObjectIDsWithAttributesOfValues: attribute name " +
                           criterion.first + " not known.");
            continue;
        }
        std::vector<long> hits;
        for (const auto& entry : index->second->find(criterion.second)) hits.push_back(entry.getXObjId());
        if (first) {
            // The first known criterion overwrites `ids`, so the order of the result follows that
            // criterion's hits.
            ids = hits;
            first = false;
            continue;
        }
        std::vector<long> kept;
        for (long id : ids) {
            // Linear search per id, so this costs the product of both list sizes.
            if (std::find(hits.begin(), hits.end(), id) != hits.end()) kept.push_back(id);
        }
        ids.swap(kept);
    }
    return true;
}

// `out` is cleared first. False means no object could be copied, which includes an element with no
// objects at all.
bool JSONDataCache::selectXObjectsFromElement(const Element& element, std::vector<Poco::SharedPtr<XObject>>& out,
                                              int level) {
    out.clear();
    for (const auto& entry : element.getXObjectIds()) {
        // The empty placeholder receives the expanded copy through the swap in selectXObjectByID.
        Poco::SharedPtr<XObject> object = new XObject(nullptr);
        if (selectXObjectByID(entry.first, *object, level)) {
            out.push_back(object);
        } else {
            DB_LOG_WARNING("Could not find XObject with DB ID " + std::to_string(entry.first));
        }
    }
    return !out.empty();
}

// Each call starts an empty reference path, so cycle detection begins at this object.
Poco::SharedPtr<XObject> JSONDataCache::selectXObject(long dbId, int level) {
    Poco::SharedPtr<XObject> copy = new XObject(nullptr);
    if (!m_objects.get(dbId, *copy, true)) {
        DB_LOG_WARNING("Can not find XObject with ID " + std::to_string(dbId));
        return nullptr;
    }
    std::vector<std::string> path;
    expandValues(*copy, level, path);
    return copy;
}

Poco::SharedPtr<XObject> JSONDataCache::selectXObject(const std::string& uuid, int level) {
    std::vector<std::string> path;
    return selectExpanded(uuid, level, path);
}

// The path is passed in so that nested references share one path and a reference back to an
// ancestor can be seen.
Poco::SharedPtr<XObject> JSONDataCache::selectExpanded(const std::string& uuid, int level,
                                                       std::vector<std::string>& path) {
    Poco::SharedPtr<XObject> copy = new XObject(nullptr);
    if (!m_objects.get(uuid, *copy, true)) {
        DB_LOG_WARNING("Can not find XObject with UUID " + uuid);
        return nullptr;
    }
    expandValues(*copy, level, path);
    return copy;
}

// Unlike the UUID-only overload, this one rejects an object that belongs to another resource.
Poco::SharedPtr<XObject> JSONDataCache::selectXObject(const std::string& service, const std::string& resource,
                                                      const std::string& uuid, int level) {
    Poco::SharedPtr<XObject> object = new XObject(nullptr);
    if (!selectXObjectByUUID(service, resource, uuid, *object, level)) {
        DB_LOG_WARNING("Can not find XObject /" + service + "/" + resource + "/" + uuid);
        return nullptr;
    }
    return object;
}

// The unnamed flag is ignored. `out` takes the expanded copy's contents by swap.
bool JSONDataCache::selectXObjectByID(long dbId, XObject& out, int level, bool) {
    Poco::SharedPtr<XObject> copy = selectXObject(dbId, level);
    if (copy.isNull()) return false;
    out.swap(*copy);
    return true;
}

bool JSONDataCache::selectXObjectByUUID(const std::string& service, const std::string& resource,
                                        const std::string& uuid, XObject& out, int level) {
    const Poco::SharedPtr<Element> element = selectElement(service, resource);
    if (element.isNull()) {
        DB_LOG_WARNING("Can not find element info for resource " + service + "/" + resource + " not found.");
        return false;
    }
    Poco::SharedPtr<XObject> copy = selectXObject(uuid, level);
    if (copy.isNull()) return false;
    // The element must be the very same instance, not merely one with an equal DB id.
    if (copy->getElement().isNull() || copy->getElement()->getDBID() != element->getDBID() ||
        copy->getElement().get() != element.get()) {
        DB_LOG_WARNING("Can not find element " + service + "/" + resource + "/" + uuid);
        return false;
    }
    out.swap(*copy);
    return true;
}

void JSONDataCache::selectValues(XObject& object, int level) {
    std::vector<std::string> path;
    expandValues(object, level, path);
}

// A UUID stays on the path only while its own values are expanded. Two sibling references to the
// same object are therefore both expanded fully, and only references back to an ancestor are cut.
void JSONDataCache::expandValues(XObject& object, int level, std::vector<std::string>& path) {
    path.push_back(object.getUUID());
    for (Poco::SharedPtr<AttributeValue> value : object.getAttributeValues()) {
        if (value.isNull()) poco_bugcheck();
        expandValue(object, *value, level, path);
    }
    path.pop_back();
}

// The level drops by one per reference step. At level 2, a referenced object is expanded at 1, its
// references at 0, and theirs at -1, where only default attributes remain.
void JSONDataCache::expandValue(const XObject& object, AttributeValue& value, int level,
                                std::vector<std::string>& path) {
    if (value.getDBID() == -1 || value.getAttribute().isNull()) {
        throw Poco::BugcheckException("Invalid AttributeValue instance");
    }
    // This clearing is what limits a cycle-cut or too-deep object to its default attributes.
    if (level < 0 && !DBData::Attribute::isDefaultAttribute(value.getName())) {
        value.clear();
        return;
    }
    // Empty values and values that are not references stay in their stored form.
    if (value.getValue().isEmpty() || value.getType() != DBData::ObjectRef) return;
    // A reference back to an object being expanded shows only its default
    // attributes: a cycle is opened once.
    auto select = [&](const std::string& uuid) {
        const bool onPath = std::find(path.begin(), path.end(), uuid) != path.end();
        return selectExpanded(uuid, onPath ? -1 : level - 1, path);
    };
    if (value.isArray()) {
        std::vector<std::string> texts;
        bool extracted = false;
        try {
            extracted = value.extractArray(texts);
        } catch (const Poco::Exception&) {
            extracted = false;
        }
        // A list that cannot be extracted, or an empty one, is cleared in the copy only. The cache
        // is not written.
        if (!extracted || texts.empty()) {
            value.clear();
            return;
        }
        // The list is rebuilt from the expanded copies. References to missing objects are dropped.
        DBData::ValueListPtr objects = new DBData::ValueList;
        for (const std::string& text : texts) {
            Poco::SharedPtr<XObject> found = select(text);
            if (!found.isNull()) objects->push_back(Var(found));
        }
        value.setValue(Var(objects), false);
        // When some references were dangling, the shortened list is written back through a
        // separate AttributeValue, so the cache loses them while `value` keeps the expanded
        // copies. The write converts each item back to its stored form.
        if (objects->size() < texts.size()) {
            AttributeValue back(value);
            back.setValue(AttributeValue::detachedCopy(value.getValue()), false);
            updateCacheArrayAttributeValueById(back, true);
        }
    } else {
        const std::string text = value.getValue().extract<std::string>();
        Poco::SharedPtr<XObject> found = select(text);
        if (!found.isNull()) {
            value.setValue(Var(found), false);
        } else {
            DB_LOG_ERROR("Failed to retrieve references for " + object.getUUID() + " attribute " + value.getName());
            // A dangling single reference is cleared in the copy and removed from the cache, since
            // removal is allowed here.
            value.clear();
            updateCacheAttributeValueById(value, true);
        }
    }
}

}  // namespace JSONDataCache
}  // namespace Nubo
