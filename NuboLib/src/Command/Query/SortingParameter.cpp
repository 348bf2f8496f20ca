/*
 * Orders JSON values and objects for query sorting. kindOf ranks each value as empty, number, NaN,
 * other scalar, array or object, in that order, and compareValues settles values of different
 * kinds by that rank. Within a kind it compares numbers numerically, objects by id text, arrays
 * element by element and scalars by text. compareField applies this to one named member and places
 * an object lacking the member before one that has it; JsonObjectCompare chains compareField over
 * the SortingParameter fields. SortKey stores what one value's comparison needs, so comparing keys
 * follows the same rules without examining the values again.
 */
#include "Nubo/Command/Query/SortingParameter.h"

#include <cmath>

#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

namespace {
const int MAX_DEPTH = 2;

/// Kinds in their sort order.
enum Kind { KIND_EMPTY = 0, KIND_NUMBER = 1, KIND_NAN = 2, KIND_SCALAR = 3, KIND_ARRAY = 4, KIND_OBJECT = 5 };

// The object test runs before the array test, and booleans are kept out of numbers, so true and
// false rank as scalars and compare by text.
Kind kindOf(const Poco::Dynamic::Var& value) {
    if (value.isEmpty()) return KIND_EMPTY;
    if (Nubo::Util::JSONTools::extractJsonObject(value) != nullptr) return KIND_OBJECT;
    if (Nubo::Util::JSONTools::testJsonArray(value, nullptr)) return KIND_ARRAY;
    if (value.isNumeric() && !value.isBoolean()) {
        // Only non-integer numbers can be NaN; every NaN ranks after all other numbers and ties
        // with every other NaN.
        if (!value.isInteger() && std::isnan(value.convert<double>())) return KIND_NAN;
        return KIND_NUMBER;
    }
    return KIND_SCALAR;
}

int threeWay(int c) { return c < 0 ? COMPARE_BEFORE : (c > 0 ? COMPARE_AFTER : COMPARE_EQUAL); }

/// long double holds every 64-bit integer and every double exactly, so one
/// comparison orders mixed integers and floating-point numbers consistently.
long double numberOf(const Poco::Dynamic::Var& value) {
    if (value.isInteger()) {
        if (value.isSigned()) return static_cast<long double>(value.convert<Poco::Int64>());
        // Unsigned integers take their own path so values above the signed 64-bit range keep their
        // magnitude.
        return static_cast<long double>(value.convert<Poco::UInt64>());
    }
    return static_cast<long double>(value.convert<double>());
}

// A missing id, an empty id or an id without a text form all yield the empty string, which sorts
// before every non-empty id.
std::string idText(const Poco::JSON::Object& object) {
    if (!object.has(Nubo::Data::XObjectBase::KEY_ID)) return std::string();
    const Poco::Dynamic::Var id = object.get(Nubo::Data::XObjectBase::KEY_ID);
    if (id.isEmpty()) return std::string();
    try {
        return id.convert<std::string>();
    } catch (const Poco::Exception&) {
        return std::string();
    }
}

std::string scalarText(const Poco::Dynamic::Var& value) {
    try {
        return value.convert<std::string>();
    } catch (const Poco::Exception&) {
        return std::string();
    }
}
}  // namespace

OrderedField::OrderedField(const std::string& entry) : m_name(entry), m_order(ASCENDING) {
    if (!entry.empty() && entry[0] == '-') {
        m_order = DESCENDING;
        m_name = entry.substr(1);
    }
}

// Splits on commas without trimming: "a,-b" gives a ascending and b descending. ",a" and "a,,b"
// each produce an empty-named field, a trailing comma adds nothing, and an empty text gives no
// fields.
SortingParameter::SortingParameter(const std::string& text) {
    std::string::size_type position = 0;
    while (position < text.size()) {
        const std::string::size_type comma = text.find(',', position);
        if (comma == std::string::npos) {
            m_fields.emplace_back(text.substr(position));
            break;
        }
        m_fields.emplace_back(text.substr(position, comma - position));
        position = comma + 1;
    }
}

SortingParameter::SortingParameter(const OrderedField& entry) : m_fields{entry} {}

// A single ascending field whose name is one space; unless objects carry a member by that name,
// compareField finds it in neither object and every comparison ends equal.
SortingParameter SortingParameter::defaultOrder() { return SortingParameter(OrderedField(" ")); }

int compareValues(const Poco::Dynamic::Var& x, const Poco::Dynamic::Var& y, int depth) {
    if (depth > MAX_DEPTH) return COMPARE_EQUAL;
    const Kind kx = kindOf(x);
    const Kind ky = kindOf(y);
    if (kx != ky) return kx < ky ? COMPARE_BEFORE : COMPARE_AFTER;
    switch (kx) {
        case KIND_EMPTY:
        case KIND_NAN:
            return COMPARE_EQUAL;
        case KIND_NUMBER: {
            const long double a = numberOf(x);
            const long double b = numberOf(y);
            return a < b ? COMPARE_BEFORE : (b < a ? COMPARE_AFTER : COMPARE_EQUAL);
        }
        case KIND_OBJECT:
            return threeWay(idText(*Nubo::Util::JSONTools::extractJsonObject(x))
                                .compare(idText(*Nubo::Util::JSONTools::extractJsonObject(y))));
        case KIND_ARRAY: {
            const Poco::JSON::Array* a = Nubo::Util::JSONTools::extractJsonArray(x);
            const Poco::JSON::Array* b = Nubo::Util::JSONTools::extractJsonArray(y);
            const std::size_t sizeA = a == nullptr ? 0 : a->size();
            const std::size_t sizeB = b == nullptr ? 0 : b->size();
            // Shorter arrays come first regardless of content, so [9] comes before [0,0]. Equal
            // lengths compare element by element, so [1,3] comes after [1,2] at the second
            // element.
            if (sizeA != sizeB) return sizeA < sizeB ? COMPARE_BEFORE : COMPARE_AFTER;
            for (unsigned i = 0; i < sizeA; ++i) {
                const int r = compareValues(a->get(i), b->get(i), depth + 1);
                if (r != COMPARE_EQUAL) return r;
            }
            return COMPARE_EQUAL;
        }
        case KIND_SCALAR:
            break;
    }
    return threeWay(scalarText(x).compare(scalarText(y)));
}

int compareField(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b, const std::string& name) {
    // The same pointer, including two null pointers, is equal without looking at any member.
    if (a.get() == b.get()) return COMPARE_EQUAL;
    const bool hasA = !a.isNull() && a->has(name);
    const bool hasB = !b.isNull() && b->has(name);
    if (!hasA && !hasB) return COMPARE_EQUAL;
    // A missing member sorts before a present one, so in ascending order the objects lacking the
    // field come first.
    if (!hasB) return COMPARE_AFTER;
    if (!hasA) return COMPARE_BEFORE;
    return compareValues(a->get(name), b->get(name), 0);
}

// Keeps only what its kind needs: a number, an id or scalar text, or the array itself. Empty and
// NaN keys keep nothing because they always tie within their kind.
SortKey::SortKey(const Poco::Dynamic::Var& value) : m_present(true), m_kind(kindOf(value)) {
    switch (m_kind) {
        case KIND_NUMBER:
            m_number = numberOf(value);
            break;
        case KIND_OBJECT:
            m_text = idText(*Nubo::Util::JSONTools::extractJsonObject(value));
            break;
        case KIND_ARRAY:
            m_value = value;
            break;
        case KIND_SCALAR:
            m_text = scalarText(value);
            break;
        default:
            break;
    }
}

int SortKey::compare(const SortKey& other) const {
    // A key without a present value orders before a present one and ties with another absent key,
    // as compareField does for missing members.
    if (!m_present || !other.m_present) {
        if (m_present == other.m_present) return COMPARE_EQUAL;
        return m_present ? COMPARE_AFTER : COMPARE_BEFORE;
    }
    if (m_kind != other.m_kind) return m_kind < other.m_kind ? COMPARE_BEFORE : COMPARE_AFTER;
    switch (m_kind) {
        case KIND_NUMBER:
            return m_number < other.m_number ? COMPARE_BEFORE
                                             : (other.m_number < m_number ? COMPARE_AFTER : COMPARE_EQUAL);
        case KIND_OBJECT:
        case KIND_SCALAR:
            return threeWay(m_text.compare(other.m_text));
        case KIND_ARRAY:
            return compareValues(m_value, other.m_value, 0);
        default:
            return COMPARE_EQUAL;
    }
}

// Returns true only when the first field that differs puts a before b; objects equal on every
// field return false both ways. A descending field swaps the arguments, which also moves objects
// lacking that field to the end.
bool JsonObjectCompare::operator()(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b) const {
    for (const auto& field : m_sorting.getFields()) {
        const int r = field.isOrderDescending() ? compareField(b, a, field.getName())
                                                : compareField(a, b, field.getName());
        if (r == COMPARE_BEFORE) return true;
        if (r == COMPARE_AFTER) return false;
    }
    return false;
}

}  // namespace Command
}  // namespace Nubo
