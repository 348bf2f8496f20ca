#pragma once
// Applies a request's criteria to JSON result lists: search, sort, page (with
// the "paging" object), field selection and expansion, in that order.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/Query/Paging.h"
#include "Nubo/Command/Query/SortingParameter.h"
#include "Nubo/Command/RequestBase.h"

namespace Nubo {

/// A new object with its own member map; nested objects and arrays are shared.
Poco::JSON::Object::Ptr copyObject(const Poco::JSON::Object& object);
/// A new object whose nested objects and arrays are copies as well (each
/// kept shared or by value as in the source).
Poco::JSON::Object::Ptr deepCopyObject(const Poco::JSON::Object& object);

namespace Command {

/// Stateless; runs on the caller's thread. The input is never changed: the
/// objects of the answer are deep copies made after paging, so field
/// selection and expansion work on data of their own.
class QueryFilterJSON {
public:
    using ObjectList = std::vector<Poco::JSON::Object::Ptr>;
    using AttributeSearches = std::vector<Poco::SharedPtr<AttributeValueSearch>>;
    using FreetextSearches = std::vector<Poco::SharedPtr<AnyValueSearch>>;

    QueryFilterJSON() = delete;

    /// Fills `output` with the objects of `input` that the request selects,
    /// in its order and page, and `paging` with the "paging" object when a
    /// page was cut (a default page of 25 when more than 25 objects pass and
    /// the request asks for no paging). Element requests are neither
    /// searched, sorted nor paged. Returns the offset check's verdict: the
    /// caller answers 400 for `OFFSET_BELOW_MINUS_ONE` and 404 for
    /// `OFFSET_OUT_OF_RANGE`.
    static Paging::EventId filterJSONArrayByQuery(const Poco::JSON::Array& input, const RequestBase& request,
                                                  Poco::JSON::Array& output, Poco::JSON::Object::Ptr& paging);
    static Paging::EventId filterJSONArrayByQuery(const Poco::JSON::Array& input, const RequestBase& request,
                                                  Poco::JSON::Array& output);
    /// Field selection and expansion of one object into `output`.
    static void filterJSONObjectByQuery(const Poco::JSON::Object& input, const RequestBase& request,
                                        Poco::JSON::Object& output);

    /// Every attribute search matches its member and every free-text search
    /// matches some member value.
    static bool applyResourceSearch(const Poco::JSON::Object& object, const AttributeSearches& attributes,
                                    const FreetextSearches& freetexts);
    static void applySorting(const SortingParameter& sorting, ObjectList& list);
    /// Cuts `list` to the page and writes a new "paging" object; returns the
    /// offset check's verdict.
    static Paging::EventId applyPaging(const RequestBase& request, const Paging& criterion, ObjectList& list,
                                       Poco::JSON::Object::Ptr& paging);

    // The steps of `filterJSONArrayByQuery` for a caller that knows how
    // many objects passed the search and can name each one's "id" without
    // building the objects: it builds only those of the page.

    /// The order the default sort leaves `count` objects in when none has
    /// the member it sorts by, so that all compare equal: the positions in
    /// the sorted list, by position in the input.
    static std::vector<std::size_t> defaultOrderPositions(std::size_t count);
    /// The order `applySorting` leaves `count` objects in, from their sort
    /// keys: `keys` holds one key per field of `sorting` for each object, the
    /// object's keys one after another, objects in input order. The
    /// positions in the sorted list, by position in the input.
    static std::vector<std::size_t> sortedPositions(const SortingParameter& sorting, const std::vector<SortKey>& keys,
                                                    std::size_t count);
    /// The paging criterion applied to `count` sorted objects: the request's
    /// first one, else the default page when more than 25 objects passed;
    /// null when there is none or it is invalid.
    static Poco::SharedPtr<Paging> pagingFor(const RequestBase& request, std::size_t count);
    /// `applyPaging` on `count` sorted objects whose "id" texts `idAt` gives:
    /// the page is the `length` objects from position `first`.
    static Paging::EventId pagePositions(const RequestBase& request, const Paging& criterion, std::size_t count,
                                         const std::function<std::string(std::size_t)>& idAt, std::size_t& first,
                                         std::size_t& length, Poco::JSON::Object::Ptr& paging);
    /// Fills `output` with deep copies of the page's objects, field selection
    /// and expansion applied.
    static void renderPage(const ObjectList& page, const RequestBase& request, Poco::JSON::Array& output);

    static bool findContainedFreetexts(const Poco::JSON::Object& object, const FreetextSearches& freetexts);
    static bool findContainedAttributePairs(const Poco::JSON::Object& object, const AttributeSearches& attributes);
    static bool findContainedFields(const Poco::JSON::Object& object,
                                    const std::vector<Poco::SharedPtr<RenderCriterion>>* selections);
};

}  // namespace Command
}  // namespace Nubo
