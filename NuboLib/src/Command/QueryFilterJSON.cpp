/*
 * Filters JSON arrays and objects according to a request's criteria. For a collection path,
 * filterJSONArrayByQuery keeps the objects that pass every attribute and free-text search and
 * sorts them by the requested or default order. It then cuts a page with applyPaging and
 * pagePositions, and only after that does renderPage deep-copy the page, apply field filtering and
 * expansion, and fill the output. For an element path every object goes straight to renderPage in
 * input order. pagePositions works on any list through an id callback, and sortedPositions and
 * defaultOrderPositions give the permutation the sort would produce.
 */
#include "Nubo/Command/QueryFilterJSON.h"

#include <algorithm>

#include <Poco/Exception.h>

#include "LibraryLog.h"
#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {

namespace {
Poco::Dynamic::Var deepCopyValue(const Poco::Dynamic::Var& value);

// The copy constructor first copies every element, then each slot is overwritten with a deep copy
// so nested containers are not shared.
Poco::JSON::Array::Ptr deepCopyArray(const Poco::JSON::Array& array) {
    Poco::JSON::Array::Ptr copy(new Poco::JSON::Array(array));
    for (unsigned i = 0; i < copy->size(); ++i) copy->set(i, deepCopyValue(array.get(i)));
    return copy;
}

Poco::Dynamic::Var deepCopyValue(const Poco::Dynamic::Var& value) {
    // Objects and arrays arrive either as shared pointers or by value, and each copy keeps the
    // same form. Null pointers come back as they are, and every other value is returned unchanged.
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const Poco::JSON::Object::Ptr& object = value.extract<Poco::JSON::Object::Ptr>();
        return object.isNull() ? value : Poco::Dynamic::Var(deepCopyObject(*object));
    }
    if (value.type() == typeid(Poco::JSON::Object)) {
        return Poco::Dynamic::Var(*deepCopyObject(value.extract<Poco::JSON::Object>()));
    }
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const Poco::JSON::Array::Ptr& array = value.extract<Poco::JSON::Array::Ptr>();
        return array.isNull() ? value : Poco::Dynamic::Var(deepCopyArray(*array));
    }
    if (value.type() == typeid(Poco::JSON::Array)) {
        return Poco::Dynamic::Var(*deepCopyArray(value.extract<Poco::JSON::Array>()));
    }
    return value;
}
}  // namespace

// Shallow: nested objects and arrays held by pointer stay shared with the source.
Poco::JSON::Object::Ptr copyObject(const Poco::JSON::Object& object) { return new Poco::JSON::Object(object); }

Poco::JSON::Object::Ptr deepCopyObject(const Poco::JSON::Object& object) {
    Poco::JSON::Object::Ptr copy(new Poco::JSON::Object(object));
    // The copy constructor has already copied scalar members, so only container members are
    // replaced with deep copies.
    for (const auto& member : object) {
        const std::type_info& type = member.second.type();
        if (type == typeid(Poco::JSON::Object::Ptr) || type == typeid(Poco::JSON::Object) ||
            type == typeid(Poco::JSON::Array::Ptr) || type == typeid(Poco::JSON::Array)) {
            copy->set(member.first, deepCopyValue(member.second));
        }
    }
    return copy;
}

namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/QueryFilterJSON";

/// The object an input item holds: shared when it holds a shared object, a
/// copy when it holds one by value, null otherwise.
Poco::JSON::Object::Ptr objectOf(const Poco::Dynamic::Var& item) {
    // A shared object is returned without copying, so search and sorting read the input's own
    // objects.
    if (item.type() == typeid(Poco::JSON::Object::Ptr)) return item.extract<Poco::JSON::Object::Ptr>();
    const Poco::JSON::Object* object = Nubo::Util::JSONTools::extractJsonObject(item);
    return object == nullptr ? nullptr : copyObject(*object);
}

bool anyMemberMatches(const Poco::JSON::Object& object, const AnyValueSearch& search) {
    for (const auto& member : object) {
        if (search.match(member.second)) return true;
    }
    return false;
}

bool memberMatches(const Poco::JSON::Object& object, const AttributeValueSearch& search) {
    const std::string& name = search.getAttributeName();
    // An object lacking the attribute never matches.
    return object.has(name) && search.match(object.get(name));
}

/// The text of an object's "id"; empty when it has none.
std::string idOf(const Poco::JSON::Object::Ptr& object) {
    if (object.isNull() || !object->has(Nubo::Data::XObjectBase::KEY_ID)) return std::string();
    const Poco::Dynamic::Var id = object->get(Nubo::Data::XObjectBase::KEY_ID);
    try {
        return id.isEmpty() ? std::string() : id.convert<std::string>();
    } catch (const Poco::Exception&) {
        return std::string();
    }
}

Poco::SharedPtr<ExpandParameter> expansionOf(const RequestBase& request) {
    // Level expansion takes precedence when the request has both kinds.
    if (request.hasExpandCriteria()) return request.getFirstCriterion<LevelExpansion>();
    if (request.hasPropertyExpandCriteria()) return request.getFirstCriterion<PropertyExpansion>();
    return nullptr;
}
}  // namespace

Paging::EventId QueryFilterJSON::filterJSONArrayByQuery(const Poco::JSON::Array& input, const RequestBase& request,
                                                        Poco::JSON::Array& output, Poco::JSON::Object::Ptr& paging) {
    // Stays OFFSET_ACCEPTABLE when no paging is applied, and in that case paging is left as the
    // caller passed it.
    Paging::EventId verdict = Paging::OFFSET_ACCEPTABLE;
    ObjectList list;
    list.reserve(input.size());
    // An element path skips search, sorting and paging; items that are not objects are dropped.
    if (request.getUrlPath().getCharacteristic() == UrlPath::ELEMENT) {
        for (unsigned i = 0; i < input.size(); ++i) {
            Poco::JSON::Object::Ptr object = objectOf(input.get(i));
            if (!object.isNull()) list.push_back(object);
        }
    } else {
        AttributeSearches attributes;
        FreetextSearches freetexts;
        RequestBase::extractCriteria<AttributeValueSearch, SearchCriterion>(attributes, request.getSearchCriteria());
        RequestBase::extractCriteria<AnyValueSearch, SearchCriterion>(freetexts, request.getSearchCriteria());
        // Search and sort read the input objects in place; nothing is copied
        // before the page is known.
        for (unsigned i = 0; i < input.size(); ++i) {
            Poco::JSON::Object::Ptr object = objectOf(input.get(i));
            if (!object.isNull() && applyResourceSearch(*object, attributes, freetexts)) list.push_back(object);
        }
        list.shrink_to_fit();

        Poco::SharedPtr<SortingParameter> sorting = request.getFirstCriterion<SortingParameter>();
        // Without a sort criterion the default order is used, so the list still goes through the
        // sort; defaultOrderPositions reproduces that order.
        if (sorting.isNull()) sorting = new SortingParameter(SortingParameter::defaultOrder());
        if (sorting->isValid()) applySorting(*sorting, list);

        // Paging runs after sorting, so offsets and the first id refer to the sorted list.
        const Poco::SharedPtr<Paging> criterion = pagingFor(request, list.size());
        if (!criterion.isNull()) verdict = applyPaging(request, *criterion, list, paging);
    }
    renderPage(list, request, output);
    return verdict;
}

void QueryFilterJSON::renderPage(const ObjectList& page, const RequestBase& request, Poco::JSON::Array& output) {
    ObjectList list;
    list.reserve(page.size());
    // Only the page is deep-copied, so filtering and expansion never alter the input objects.
    for (const auto& object : page) list.push_back(deepCopyObject(*object));
    Poco::SharedPtr<FilterParameter> fields = request.getFirstCriterion<FilterParameter>();
    if (!fields.isNull() && fields->isValid()) {
        for (auto& object : list) fields->applyFilter(*object);
    }
    Poco::SharedPtr<ExpandParameter> expansion = expansionOf(request);
    if (!expansion.isNull()) {
        for (auto& object : list) expansion->apply(*object);
    }
    // The output is cleared first, so any earlier contents are replaced rather than appended to.
    output.clear();
    for (const auto& object : list) output.add(object);
}

std::vector<std::size_t> QueryFilterJSON::defaultOrderPositions(std::size_t count) {
    std::vector<std::size_t> positions(count);
    for (std::size_t i = 0; i < count; ++i) positions[i] = i;
    // The same sort as `applySorting`, with the answer every comparison of
    // equal objects gives: the sort alone decides where each one ends.
    std::sort(positions.begin(), positions.end(), [](std::size_t, std::size_t) { return false; });
    return positions;
}

std::vector<std::size_t> QueryFilterJSON::sortedPositions(const SortingParameter& sorting,
                                                          const std::vector<SortKey>& keys, std::size_t count) {
    std::vector<std::size_t> positions(count);
    for (std::size_t i = 0; i < count; ++i) positions[i] = i;
    // An invalid sorting yields the identity order, matching applySorting, which leaves the list
    // untouched in that case.
    if (!sorting.isValid()) return positions;
    const std::vector<OrderedField>& fields = sorting.getFields();
    const std::size_t width = fields.size();
    // Keys are laid out object by object. With 2 fields and 3 objects there must be 6 keys, and
    // object 1's first key sits at index 2.
    if (keys.size() != count * width) throw Poco::InvalidArgumentException("one sort key per field and object");
    // The same sort as `applySorting`, asked the same questions: the keys
    // answer as `JsonObjectCompare` answers for the objects they come from.
    std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        if (a == b) return false;
        for (std::size_t f = 0; f < width; ++f) {
            const SortKey& keyA = keys[a * width + f];
            const SortKey& keyB = keys[b * width + f];
            const int r = fields[f].isOrderDescending() ? keyB.compare(keyA) : keyA.compare(keyB);
            if (r == COMPARE_BEFORE) return true;
            if (r == COMPARE_AFTER) return false;
        }
        return false;
    });
    return positions;
}

Poco::SharedPtr<Paging> QueryFilterJSON::pagingFor(const RequestBase& request, std::size_t count) {
    Poco::SharedPtr<Paging> criterion = request.getFirstCriterion<Paging>();
    // A default page is imposed only when the request has none and the list exceeds the default
    // limit; an invalid criterion, given or default, means no paging.
    if (criterion.isNull() && count > static_cast<std::size_t>(Paging::PAGING_LIMIT_DEFAULT)) {
        criterion = new Paging(Paging::createDefaultPaging());
    }
    if (!criterion.isNull() && !criterion->isValid()) criterion = nullptr;
    return criterion;
}

Paging::EventId QueryFilterJSON::filterJSONArrayByQuery(const Poco::JSON::Array& input, const RequestBase& request,
                                                        Poco::JSON::Array& output) {
    Poco::JSON::Object::Ptr paging;
    return filterJSONArrayByQuery(input, request, output, paging);
}

void QueryFilterJSON::filterJSONObjectByQuery(const Poco::JSON::Object& input, const RequestBase& request,
                                              Poco::JSON::Object& output) {
    // The input is deep-copied before filtering and expansion, and the result then replaces the
    // whole output.
    Poco::JSON::Object::Ptr copy = deepCopyObject(input);
    Poco::SharedPtr<FilterParameter> fields = request.getFirstCriterion<FilterParameter>();
    if (!fields.isNull()) fields->applyFilter(*copy);
    Poco::SharedPtr<ExpandParameter> expansion = expansionOf(request);
    if (!expansion.isNull()) expansion->apply(*copy);
    output = *copy;
}

bool QueryFilterJSON::applyResourceSearch(const Poco::JSON::Object& object, const AttributeSearches& attributes,
                                          const FreetextSearches& freetexts) {
    return findContainedAttributePairs(object, attributes) && findContainedFreetexts(object, freetexts);
}

void QueryFilterJSON::applySorting(const SortingParameter& sorting, ObjectList& list) {
    if (!sorting.isValid()) {
        NUBOLIB_LOG(3, LOG_SOURCE, "Cannot apply invalid sorting query");
        return;
    }
    SortingFilter<ObjectList, JsonObjectCompare, Poco::JSON::Object::Ptr>(JsonObjectCompare(sorting)).sortInPlace(list);
}

Paging::EventId QueryFilterJSON::applyPaging(const RequestBase& request, const Paging& criterion, ObjectList& list,
                                             Poco::JSON::Object::Ptr& paging) {
    if (!criterion.isValid()) {
        NUBOLIB_LOG(3, LOG_SOURCE, "Cannot apply invalid paging query");
        return Paging::OFFSET_ACCEPTABLE;
    }
    std::size_t first = 0;
    std::size_t length = 0;
    const Paging::EventId verdict = pagePositions(
        request, criterion, list.size(), [&list](std::size_t i) { return idOf(list[i]); }, first, length, paging);
    // The list is cut only when the window is shorter than it; a full-length window leaves the
    // list as it is.
    if (length < list.size()) {
        ObjectList window(list.begin() + static_cast<std::ptrdiff_t>(first),
                          list.begin() + static_cast<std::ptrdiff_t>(first + length));
        list.swap(window);
    }
    return verdict;
}

Paging::EventId QueryFilterJSON::pagePositions(const RequestBase& request, const Paging& criterion, std::size_t size,
                                               const std::function<std::string(std::size_t)>& idAt,
                                               std::size_t& firstOut, std::size_t& lengthOut,
                                               Poco::JSON::Object::Ptr& paging) {
    const int64_t count = static_cast<int64_t>(size);
    int offsetValue = 0;
    int64_t first = 0;
    int64_t length = count;
    // An empty list keeps first 0 and length 0, whatever the criterion type.
    if (count > 0) {
        int64_t start = 0;
        bool cut = true;
        switch (criterion.getType()) {
            case Paging::PAGING_COUNT_ONLY:
                // Count-only paging returns no objects but still reports the total count in the
                // paging info.
                length = 0;
                cut = false;
                break;
            case Paging::PAGING_NUMBER_OFFSET: {
                const int offset = criterion.getNumberOffset();
                offsetValue = offset;
                // -1 starts at the last object, so with 10 objects start is 9. Offsets below -1,
                // or at or past the end, give an empty page.
                start = offset == -1 ? count - 1 : offset;
                if (offset < -1 || start >= count) {
                    length = 0;
                    cut = false;
                }
                break;
            }
            case Paging::PAGING_ID_OFFSET:
                // The page starts at the first object whose id equals the offset. When none does,
                // start stays 0 and the page begins at the front.
                for (int64_t i = 0; i < count; ++i) {
                    if (idAt(static_cast<std::size_t>(i)) == criterion.getUUIDOffset()) {
                        start = i;
                        break;
                    }
                }
                break;
        }
        // pageWindow turns start and limit into first and length; it is skipped when the page is
        // already empty.
        if (cut) Paging::pageWindow(start, criterion.getLimit(), count, first, length);
    }
    firstOut = static_cast<std::size_t>(first);
    lengthOut = static_cast<std::size_t>(length);
    paging = new Poco::JSON::Object();
    // The paging info gets the id of the window's first object, or empty for an empty window. The
    // number offset is nonzero only for number-offset paging.
    return Paging::createPagingInfo(request, criterion.getType(),
                                    length == 0 ? std::string() : idAt(static_cast<std::size_t>(first)), offsetValue,
                                    criterion.getLimit(), static_cast<unsigned int>(count), *paging);
}

bool QueryFilterJSON::findContainedFreetexts(const Poco::JSON::Object& object, const FreetextSearches& freetexts) {
    for (const auto& search : freetexts) {
        // Every free-text search must match some top-level member value. A null search rejects the
        // object, and an empty list accepts it.
        if (search.isNull() || !anyMemberMatches(object, *search)) return false;
    }
    return true;
}

bool QueryFilterJSON::findContainedAttributePairs(const Poco::JSON::Object& object,
                                                  const AttributeSearches& attributes) {
    for (const auto& search : attributes) {
        // Every attribute search must match; a null entry rejects the object and an empty list
        // accepts it.
        if (search.isNull() || !memberMatches(object, *search)) return false;
    }
    return true;
}

bool QueryFilterJSON::findContainedFields(const Poco::JSON::Object& object,
                                          const std::vector<Poco::SharedPtr<RenderCriterion>>* selections) {
    if (selections == nullptr) {
        NUBOLIB_LOG(3, LOG_SOURCE, "Received invalid pointer for FieldFilter");
        return false;
    }
    for (const auto& entry : *selections) {
        if (entry.isNull()) continue;
        // Entries that are not FilterParameter are ignored, and each filter must name at least one
        // field the object has at top level.
        const auto* selection = dynamic_cast<const FilterParameter*>(entry.get());
        if (selection == nullptr) continue;
        const auto& fields = selection->getFields();
        const bool found = std::any_of(fields.begin(), fields.end(),
                                       [&](const FilterField& field) { return object.has(field.getName()); });
        if (!found) return false;
    }
    return true;
}

}  // namespace Command
}  // namespace Nubo
