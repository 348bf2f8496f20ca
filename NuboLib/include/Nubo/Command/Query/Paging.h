#pragma once
// The paging criterion: where a page starts, how many elements it holds and in
// which direction it runs, and the "paging" object of a data answer.

#include <cstdint>
#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Nubo/Command/Query/QueryParameter.h"

namespace Nubo {
namespace Command {

class RequestBase;

/// Built from "$offset" and "$limit" (together) or from the paging part of a
/// "$fields" entry. Immutable after construction, except for the request kind.
class Paging : public RenderCriterion {
public:
    enum PagingType {
        /// The limit is 0: no elements, only the total count.
        PAGING_COUNT_ONLY = 0,
        /// The offset is an element identifier.
        PAGING_ID_OFFSET = 1,
        /// A numeric offset (also when none was given).
        PAGING_NUMBER_OFFSET = 2
    };

    /// The verdict of an offset check. It is returned to the caller (the
    /// query filter hands it on), never kept in a process-wide variable.
    enum EventId {
        OFFSET_ACCEPTABLE = 0,
        /// The offset is below -1: the service answers 400.
        OFFSET_BELOW_MINUS_ONE = 1,
        /// The offset lies outside the element count: the service answers 404.
        OFFSET_OUT_OF_RANGE = 2
    };

    static const int16_t PAGING_LIMIT_MAX;
    static const int16_t PAGING_LIMIT_DEFAULT;

    /// Valid, numeric, unbounded; request kind 0.
    Paging(int offset, int limit);
    /// From the two query texts; unusable texts make the criterion invalid.
    Paging(const std::string& offset, const std::string& limit);
    ~Paging() override = default;

    /// Offset 0, limit `PAGING_LIMIT_DEFAULT`.
    static Paging createDefaultPaging();

    const std::string& getUUIDOffset() const { return m_uuidOffset; }
    int getNumberOffset() const { return m_numberOffset; }
    int getLimit() const { return m_limit; }
    PagingType getType() const { return m_type; }
    /// 0 nothing usable, 1 offset and limit, 2 offset only, 3 limit only,
    /// 4 the limit was reset to the maximum.
    int getPagingRequestType() const { return m_requestType; }
    void updatePagingRequestType(bool limitReset, bool offsetGiven, bool limitGiven);

    /// Checks `offset` against `count` elements and returns the verdict;
    /// offsets outside the list are logged as errors.
    static EventId acceptableoffset(int64_t offset, uint64_t count);

    /// Cuts `array` down to this page; returns the numeric offset, or 0 when
    /// nothing was paged.
    int applyArrayPaging(Poco::JSON::Array& array) const;

    /// Writes the members of the "paging" object of a paged answer and
    /// returns the offset check's verdict. The links carry the request's
    /// other query parameters, encoded again.
    static EventId createPagingInfo(const RequestBase& request, PagingType type, const std::string& offsetId,
                                    int offset, int limit, unsigned int total, Poco::JSON::Object& paging);

    /// The start and length of the window of a page over `count` elements
    /// whose start position is `start` (0 <= start < count).
    static void pageWindow(int64_t start, int64_t limit, int64_t count, int64_t& first, int64_t& length);

private:
    std::string m_uuidOffset;
    int m_numberOffset = 0;
    int m_limit = 0;
    PagingType m_type = PAGING_NUMBER_OFFSET;
    int m_requestType = 0;
};

}  // namespace Command
}  // namespace Nubo
