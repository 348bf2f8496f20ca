// Order of attribute values for sorting, filtering and change detection.

#include <Poco/URI.h>

#include "JSONDataCache/DBData/AttributeValue.h"
#include "JSONDataCache/DBData/ObjectReference.h"

namespace Nubo {

namespace {

using Poco::Dynamic::Var;
using Util::CompareResult;

template <class T>
CompareResult order(const T& first, const T& second) {
    // Uses only operator<, so values where neither is less compare as Equal.
    if (first < second) return Util::Less;
    if (second < first) return Util::Greater;
    return Util::Equal;  // also a NaN against any number
}

template <class T>
CompareResult compareSingle(DBData::AttributeType type, const Var& first, const Var& second) {
    // Fast path: both values already hold T and need no conversion.
    if (first.type() == typeid(T) && second.type() == typeid(T)) {
        return order(first.extract<T>(), second.extract<T>());
    }
    Var firstCopy = first;
    Var secondCopy = second;
    // Conversion works on copies, so the callers' values stay untouched; convertValue may throw
    // for values it cannot convert.
    DBData::Attribute::convertValue(type, firstCopy);
    DBData::Attribute::convertValue(type, secondCopy);
    return order(firstCopy.extract<T>(), secondCopy.extract<T>());
}

/// References name objects: they compare by the objects' UUIDs, so the
/// stored UUID text and an element path of the same object are equal.
template <>
CompareResult compareSingle<Poco::URI>(DBData::AttributeType, const Var& first, const Var& second) {
    return order(DBData::referencedUUID(first), DBData::referencedUUID(second));
}

bool isList(const Var& value) { return value.type() == typeid(DBData::ValueListPtr); }

}  // namespace

template <class T>
CompareResult compare(DBData::AttributeType type, const Var& first, const Var& second) {
    // Empty values sort after any value: empty against 5 is Greater, 5 against empty is Less, and
    // two empties are Equal.
    if (first.isEmpty()) return second.isEmpty() ? Util::Equal : Util::Greater;
    if (second.isEmpty()) return Util::Less;
    if (&first == &second) return Util::Equal;
    const bool firstList = isList(first);
    const bool secondList = isList(second);
    if (!firstList && !secondList) return compareSingle<T>(type, first, second);
    // A single value and a list have no order; the warning records the attempt.
    if (firstList != secondList) {
        DBData::AttributeValue::printLogWarn("DBData::AttributeValue: Can not compare single value with array of values");
        return Util::NotComparable;
    }
    const DBData::ValueListPtr& a = first.extract<DBData::ValueListPtr>();
    const DBData::ValueListPtr& b = second.extract<DBData::ValueListPtr>();
    // The same list, or two null lists, are equal; a null list sorts after a non-null one.
    if (a.get() == b.get()) return Util::Equal;
    if (a.isNull()) return Util::Greater;
    if (b.isNull()) return Util::Less;
    // Lists of different length are not ordered by length but reported as not comparable.
    if (a->size() != b->size()) return Util::NotComparable;
    for (std::size_t i = 0; i < a->size(); ++i) {
        // Compares element by element: [1, 2] against [1, 3] is Less at the second element.
        // NotComparable from an element passes straight up.
        const CompareResult result = compare<T>(type, (*a)[i], (*b)[i]);
        if (result != Util::Equal) return result;
    }
    return Util::Equal;
}

// The template is defined only in this file, so these explicit instantiations are the only types
// other files can use with it.
template CompareResult compare<bool>(DBData::AttributeType, const Var&, const Var&);
template CompareResult compare<long>(DBData::AttributeType, const Var&, const Var&);
template CompareResult compare<unsigned long>(DBData::AttributeType, const Var&, const Var&);
template CompareResult compare<double>(DBData::AttributeType, const Var&, const Var&);
template CompareResult compare<std::string>(DBData::AttributeType, const Var&, const Var&);
template CompareResult compare<Poco::URI>(DBData::AttributeType, const Var&, const Var&);

}  // namespace Nubo
