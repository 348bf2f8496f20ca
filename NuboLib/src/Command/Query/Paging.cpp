/*
 * Reads an offset and a limit from query texts into a Paging, cuts JSON arrays to the page they
 * select, and builds an answer's paging block with totals and links to the previous and next page.
 * An offset is either a UUID, matched against the elements' "id", or a number where -1 means the
 * last element. A negative limit counts backwards from the offset. The constructor's outcome
 * (type, limit, validity, request type) is what applyArrayPaging reads, while createPagingInfo
 * takes its values as arguments.
 */
#include "Nubo/Command/Query/Paging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/UUID.h>

#include "LibraryLog.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/Query/Paging";

/// The text of an element's "id", empty when the value is no object or has
/// no convertible "id".
std::string idOf(const Poco::Dynamic::Var& value) {
    const Poco::JSON::Object* object = Nubo::Util::JSONTools::extractJsonObject(value);
    if (object == nullptr || !object->has(Nubo::Data::XObjectBase::KEY_ID)) return std::string();
    try {
        return object->get(Nubo::Data::XObjectBase::KEY_ID).convert<std::string>();
    } catch (const Poco::Exception&) {
        return std::string();
    }
}

/// Percent-encodes a query name or value for a link: everything but the
/// unreserved characters and a few harmless sub-delimiters, so that decoded
/// '&', '=', '#', '?', '+' and blanks cannot plant parameters.
std::string encodeQueryPart(const std::string& text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == ',' || c == ':' ||
                          c == '(' || c == ')' || c == '!' || c == '*' || c == '\'' || c == '/' || c == ';' ||
                          c == '@';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes "%" and two upper-case hex digits: "a b&c" becomes
            // "a%20b%26c".
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

// Keeps the remainder in 0..modulus-1 for negative values too: (-3, 5) gives 2 where % alone gives
// -3.
int64_t positiveModulo(int64_t value, int64_t modulus) {
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

struct Neighbour {
    bool present = false;
    int64_t offset = 0;
    int64_t limit = 0;
};
}  // namespace

const int16_t Paging::PAGING_LIMIT_MAX = 100;
const int16_t Paging::PAGING_LIMIT_DEFAULT = 25;

Paging::Paging(int offset, int limit) : m_numberOffset(offset), m_limit(limit) {}

Paging::Paging(const std::string& offset, const std::string& limit) {
    bool offsetUsable = false;
    if (!offset.empty()) {
        Poco::UUID uuid;
        if (uuid.tryParse(offset)) {
            m_uuidOffset = offset;
            m_type = PAGING_ID_OFFSET;
            offsetUsable = true;
        } else {
            m_type = PAGING_NUMBER_OFFSET;
            // The number is parsed with "," as thousands separator; text that is neither a UUID
            // nor a number makes the paging invalid with offset 0.
            offsetUsable = Poco::NumberParser::tryParse(offset, m_numberOffset, ',');
            if (!offsetUsable) {
                m_numberOffset = 0;
                setValid(false);
            }
        }
        // An offset without a limit takes the default limit of 25 and counts as offset-only for
        // the request type.
        if (limit.empty()) {
            m_limit = PAGING_LIMIT_DEFAULT;
            updatePagingRequestType(false, offsetUsable, false);
            return;
        }
    } else if (limit.empty()) {
        setValid(false);
        return;
    }
    int parsed = 0;
    if (!Poco::NumberParser::tryParse(limit, parsed, ',')) {
        setValid(false);
        updatePagingRequestType(false, offsetUsable, false);
        return;
    }
    // A limit of 0 asks only for the total and is not counted as a given limit.
    if (parsed == 0) {
        m_type = PAGING_COUNT_ONLY;
        updatePagingRequestType(false, offsetUsable, false);
        return;
    }
    // Limits beyond ±100 are clamped with their sign kept, e.g. -250 becomes -100, and the request
    // type records the reset.
    if (std::llabs(static_cast<long long>(parsed)) > PAGING_LIMIT_MAX) {
        NUBOLIB_LOG(4, LOG_SOURCE,
                    "Reset paging limit to maximum allowed value (" + std::to_string(PAGING_LIMIT_MAX) + ")");
        m_limit = parsed > 0 ? PAGING_LIMIT_MAX : -PAGING_LIMIT_MAX;
        updatePagingRequestType(true, offsetUsable, true);
        return;
    }
    m_limit = parsed;
    updatePagingRequestType(false, offsetUsable, true);
}

Paging Paging::createDefaultPaging() { return Paging(0, PAGING_LIMIT_DEFAULT); }

void Paging::updatePagingRequestType(bool limitReset, bool offsetGiven, bool limitGiven) {
    if (limitReset) {
        m_requestType = 4;
    } else if (offsetGiven && limitGiven) {
        m_requestType = 1;
    } else if (offsetGiven) {
        m_requestType = 2;
    } else if (limitGiven) {
        m_requestType = 3;
    } else {
        m_requestType = 0;
    }
}

// With count 10 the range is -10..9; the check for offsets below -1 runs last, so -11 gives
// OFFSET_BELOW_MINUS_ONE although it is also out of range. An empty collection accepts every
// offset.
Paging::EventId Paging::acceptableoffset(int64_t offset, uint64_t count) {
    if (count == 0) return OFFSET_ACCEPTABLE;
    EventId verdict = OFFSET_ACCEPTABLE;
    const int64_t signedCount = static_cast<int64_t>(count);
    if (offset >= signedCount || offset < -signedCount) {
        NUBOLIB_LOG(3, LOG_SOURCE,
                    "Paging offset value " + std::to_string(offset) + " outside of range. (" +
                        std::to_string(-signedCount) + "..." + std::to_string(signedCount - 1) + ")");
        verdict = OFFSET_OUT_OF_RANGE;
    }
    if (offset < -1) {
        NUBOLIB_LOG(3, LOG_SOURCE, "Paging offset value is less than -1: " + std::to_string(offset));
        verdict = OFFSET_BELOW_MINUS_ONE;
    }
    return verdict;
}

// A positive limit takes up to `limit` elements from start on; a negative one takes the span
// ending at start, clipped at 0: start 4 with limit -3 gives elements 2..4, and start 1 with limit
// -3 gives 0..1.
void Paging::pageWindow(int64_t start, int64_t limit, int64_t count, int64_t& first, int64_t& length) {
    if (limit >= 0) {
        first = start;
        length = std::min(limit, count - start);
        return;
    }
    const int64_t span = -limit;
    if (start + 1 <= span) {
        first = 0;
        length = start + 1;
    } else {
        first = start - span + 1;
        length = span;
    }
}

int Paging::applyArrayPaging(Poco::JSON::Array& array) const {
    if (array.size() == 0 || !isValid()) return 0;
    if (m_type == PAGING_COUNT_ONLY) {
        array.clear();
        return 0;
    }
    const int64_t count = static_cast<int64_t>(array.size());
    int64_t start = 0;
    if (m_type == PAGING_NUMBER_OFFSET) {
        start = m_numberOffset == -1 ? count - 1 : m_numberOffset;
        // An out-of-range number offset empties the array and returns the offset as given.
        if (m_numberOffset < -1 || start < 0 || start >= count) {
            array.clear();
            return m_numberOffset;
        }
    } else if (Nubo::Util::JSONTools::extractJsonObject(array.get(0)) != nullptr) {
        for (int64_t i = 0; i < count; ++i) {
            if (idOf(array.get(static_cast<unsigned>(i))) == m_uuidOffset) {
                start = i;
                break;
            }
        }
    }
    int64_t first = 0;
    int64_t length = 0;
    pageWindow(start, m_limit, count, first, length);
    // The array is rebuilt only when the window is shorter than it; the kept values are gathered
    // before clearing because clearing drops them from the array.
    if (length < count) {
        std::vector<Poco::Dynamic::Var> window;
        window.reserve(static_cast<std::size_t>(length));
        for (int64_t i = first; i < first + length; ++i) window.push_back(array.get(static_cast<unsigned>(i)));
        array.clear();
        for (auto& value : window) array.add(value);
    }
    return m_type == PAGING_ID_OFFSET ? 0 : m_numberOffset;
}

Paging::EventId Paging::createPagingInfo(const RequestBase& request, PagingType type, const std::string& offsetId,
                                         int offset, int limit, unsigned int total, Poco::JSON::Object& paging) {
    // A count-only request gets just the total; types other than id and number offsets get
    // nothing.
    if (type == PAGING_COUNT_ONLY) {
        paging.set(ResponseObject::FIELD_PAGING_TOTAL, total);
        return OFFSET_ACCEPTABLE;
    }
    if (type != PAGING_ID_OFFSET && type != PAGING_NUMBER_OFFSET) return OFFSET_ACCEPTABLE;
    if (!offsetId.empty()) paging.set(ResponseObject::FIELD_PAGING_OFFSET_ID, offsetId);
    paging.set(ResponseObject::FIELD_PAGING_OFFSET, offset);
    paging.set(ResponseObject::FIELD_PAGING_LIMIT, limit);

    // 64-bit throughout: offsets near the 32-bit bounds must not overflow.
    const int64_t last = static_cast<int64_t>(total) - 1;
    // An offset of -1 stands for the last element; with total 0 that is -1 again, and both links
    // point at offset 0.
    const int64_t o = offset == -1 ? last : offset;
    const int64_t l = limit;
    Neighbour previous;
    Neighbour next;
    if (o < 0) {
        previous = {true, 0, l};
        next = {true, 0, l};
    } else if (l >= 0) {
        // With a positive limit the previous page may be shorter: offset 3 with limit 5 gives a
        // previous page at offset 0 with limit 3, and offset 0 gives none.
        if (o - l < 0) {
            previous = {o > 0, 0, o};
        } else {
            previous = {true, o - l, l};
        }
        // E.g. total 12, offset 5, limit 5: last is 11, so next is offset 10 with limit 5.
        next = {last >= o + l, o + l, l};
    } else {
        previous = {o + l >= 0, o + l, l};
        if (last >= o - l) {
            next = {true, o - l, l};
        } else {
            // With a negative limit the next page ends at offset - limit, or at the last element
            // when that lies beyond; total 11, offset 9, limit -3 gives next offset 10 with limit
            // -1.
            next = {last > o, last, o - last};
        }
    }

    const EventId verdict = acceptableoffset(o, total);
    if (verdict != OFFSET_ACCEPTABLE) {
        // An offset that acceptableoffset refuses gets no links, but its verdict is still returned
        // after the totals are set.
        previous.present = false;
        next.present = false;
    }
    uint64_t totalPages = 1;
    if (l == 0) {
        NUBOLIB_LOG(3, LOG_SOURCE, "Cannot apply paging for a limit value of 0");
    } else {
        const int64_t a = std::llabs(l);
        totalPages = static_cast<uint64_t>(std::ceil(static_cast<double>(total) / static_cast<double>(a)));
        if (previous.present || next.present) {
            int64_t x = 0;
            if (o >= 0) {
                x = l >= 0 ? o : last - o;
            } else {
                x = l >= 0 ? std::llabs(last - o) : -o - 1;
            }
            const int64_t partial = positiveModulo(x, a);
            const int64_t rest = positiveModulo(static_cast<int64_t>(total) - partial, a);
            // A page grid that starts off the multiples of the limit can need one page more than
            // the plain ceiling: total 7, limit 5, offset 1 gives pages [0], [1..5] and [6]. Here
            // ceil(7/5) is 2 and partial and rest are both 1, so the count becomes 3.
            if (partial > 0 && rest > 0 && partial + rest <= a) ++totalPages;
        }
    }
    paging.set(ResponseObject::FIELD_PAGING_TOTAL, total);
    paging.set(ResponseObject::FIELD_PAGING_TOTAL_PAGES, static_cast<Poco::UInt64>(totalPages));

    if (!previous.present && !next.present) return verdict;
    const UrlPath& path = request.getUrlPath();
    std::string base = "/" + path.getService();
    if (!path.getResource().empty()) base += "/" + path.getResource();
    std::string rest;
    // Other query parameters are carried into both links, re-encoded; if reading them throws a
    // Poco exception, all of them are left out.
    try {
        for (const auto& pair : request.getUri().getQueryParameters()) {
            if (pair.first == UrlPath::QUERY_PAGING_OFFSET || pair.first == UrlPath::QUERY_PAGING_LIMIT) continue;
            rest += "&" + encodeQueryPart(pair.first) + "=" + encodeQueryPart(pair.second);
        }
    } catch (const Poco::Exception&) {
        rest.clear();
    }
    auto link = [&](const Neighbour& page) {
        // Each link is the service and resource path followed by the limit, then the offset, then
        // the kept parameters, e.g. limit 5, offset 10 and x=1 in that order.
        return base + "?" + UrlPath::QUERY_PAGING_LIMIT + "=" + std::to_string(page.limit) + "&" +
               UrlPath::QUERY_PAGING_OFFSET + "=" + std::to_string(page.offset) + rest;
    };
    if (previous.present) paging.set(ResponseObject::FIELD_PAGING_PREVIOUS, link(previous));
    if (next.present) paging.set(ResponseObject::FIELD_PAGING_NEXT, link(next));
    return verdict;
}

}  // namespace Command
}  // namespace Nubo
