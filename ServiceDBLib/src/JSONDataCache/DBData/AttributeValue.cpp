/*
 * Holds one value of an Attribute: a single Poco Var, or for array attributes a shared
 * ValueListPtr of Vars. Writers go through setValue or appendArrayValue, which convert each
 * element to the attribute type and check it with convertAndCheckValue before storing, unless the
 * caller turns checking off. Readers compare values by attribute type, deep-copy nested lists and
 * extract arrays into typed vectors.
 */
#include "JSONDataCache/DBData/AttributeValue.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include "JSONDataCache/DBData/DBLog.h"

namespace Nubo {
namespace DBData {

using Poco::Dynamic::Var;

AttributeValue::AttributeValue(long parent, const Poco::SharedPtr<Attribute>& attribute, long dbId)
    : m_attribute(attribute), m_parent(parent) {
    if (attribute.isNull()) {
        DB_LOG_ERROR("AttributeValue needs a Attribute!");
        throw Poco::NullPointerException("unset Attribute in AttributeValue");
    }
    setDBID(dbId);
}

bool AttributeValue::setValue(const Var& value) {
    if (value.isEmpty()) {
        // Var::empty clears the held value, so setting null resets the attribute and counts as
        // success.
        m_value.empty();
        return true;
    }
    bool accepted = false;
    // Arrays accept four container forms. On success the existing ValueList is overwritten in
    // place, so every holder of the same ValueListPtr sees the new elements.
    if (isArray()) {
        ValueList converted;
        bool known = true;
        if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
            accepted = checkAndConvert(value.extract<Poco::JSON::Array::Ptr>().get(), converted, *this);
        } else if (value.type() == typeid(Poco::JSON::Array)) {
            accepted = checkAndConvert(&value.extract<Poco::JSON::Array>(), converted, *this);
        } else if (value.type() == typeid(ValueListPtr)) {
            accepted = checkAndConvert(value.extract<ValueListPtr>().get(), converted, *this);
        } else if (value.type() == typeid(ValueList)) {
            accepted = checkAndConvert(&value.extract<ValueList>(), converted, *this);
        } else {
            known = false;
            DB_LOG_ERROR("Trying to set value with invalid type for array attribute");
        }
        // On failure m_value keeps its previous content, because elements were converted into a
        // local list, and in the single-value case into a copy.
        if (known && accepted) {
            if (m_value.isEmpty()) m_value = ValueListPtr(new ValueList);
            ValueListPtr list = m_value.extract<ValueListPtr>();
            *list = std::move(converted);
        }
    } else {
        Var copy = value;
        accepted = convertAndCheckValue(copy);
        if (accepted) m_value = copy;
    }
    if (!accepted) {
        DB_LOG_ERROR("Failed to set invalid value for attribute " + getName() + " (" +
                     std::to_string(static_cast<int>(getType())) + ")");
    }
    return accepted;
}

// With check false the value is stored as given, unconverted; with check true a refused value
// throws instead of returning false.
void AttributeValue::setValue(const Var& value, bool check) {
    if (!check) {
        m_value = value;
    } else if (!setValue(value)) {
        throw Poco::RuntimeException("AttributeValue::setValue: operation failed.");
    }
}

// The element is appended and then converted in place at the back; if the check fails it is
// popped, leaving the list as it was. An empty value starts a new list first.
bool AttributeValue::appendArrayValue(const Var& value, bool check) {
    if (!isArray()) {
        DB_LOG_ERROR("Trying to append value to non-array value " + std::to_string(static_cast<int>(getType())) +
                     ".");
        return false;
    }
    if (m_value.isEmpty()) m_value = ValueListPtr(new ValueList);
    ValueListPtr shared = m_value.extract<ValueListPtr>();
    ValueList& list = *shared;
    list.push_back(value);
    if (check && !convertAndCheckValue(list.back())) {
        list.pop_back();
        return false;
    }
    return true;
}

// Attributes match when they are the same object or equal by type, array flag and name; only then
// are the values compared with compareValue.
bool AttributeValue::operator==(const AttributeValue& other) const {
    if (m_attribute.get() != other.m_attribute.get() && !(*m_attribute == *other.m_attribute)) return false;
    return compareValue(other.m_value) == Util::Equal;
}

// Uses for each attribute type the C++ type the converters store; a type outside these six gives
// NotComparable.
Util::CompareResult AttributeValue::compareValues(AttributeType type, const Var& first, const Var& second) {
    switch (type) {
    case String: return compare<std::string>(type, first, second);
    case Integer: return compare<long>(type, first, second);
    case Number: return compare<double>(type, first, second);
    case Boolean: return compare<bool>(type, first, second);
    case ObjectRef: return compare<Poco::URI>(type, first, second);
    case IntegerUnsigned: return compare<unsigned long>(type, first, second);
    }
    return Util::NotComparable;
}

void AttributeValue::printLogWarn(const std::string& text) { DB_LOG_WARNING(text); }

// Deep-copies nested lists, so the result shares no ValueList with the input; other Vars and a
// null list are returned as they are.
Var AttributeValue::detachedCopy(const Var& value) {
    if (value.type() != typeid(ValueListPtr)) return value;
    const ValueListPtr& list = value.extract<ValueListPtr>();
    if (list.isNull()) return value;
    ValueListPtr copy(new ValueList);
    copy->reserve(list->size());
    for (const Var& element : *list) copy->push_back(detachedCopy(element));
    return copy;
}

// target is cleared first; an empty value or a null list counts as an empty array. A cast error
// partway through returns false, with target holding the elements extracted before it.
template <class T>
bool AttributeValue::extractArray(std::vector<T>& target) const {
    target.clear();
    if (!isArray()) {
        printLogWarn("Failed to extract std::vector from non-array attribute value");
        return false;
    }
    if (m_value.isEmpty()) return true;
    try {
        const ValueListPtr& list = m_value.extract<ValueListPtr>();
        if (list.isNull()) return true;
        for (const Var& element : *list) target.push_back(element.extract<T>());
    } catch (const Poco::BadCastException& e) {
        printLogWarn("Bad cast on array extraction: " + e.message());
        return false;
    } catch (const Poco::InvalidAccessException& e) {
        printLogWarn("Invalid access on array extraction: " + e.message());
        return false;
    }
    return true;
}

template bool AttributeValue::extractArray<std::string>(std::vector<std::string>&) const;

}  // namespace DBData

// Fills target with converted copies of the source elements, skipping nulls with a warning, so [1,
// null, 2] gives two elements. It stops at the first element that fails and returns false, with
// target holding the elements up to and including that one; a null source throws.
template <class C>
bool checkAndConvert(const C* source, std::vector<Poco::Dynamic::Var>& target, const DBData::AttributeValue& value) {
    if (source == nullptr) throw Poco::NullPointerException("Invalid array value");
    target.clear();
    target.reserve(source->size());
    for (const Poco::Dynamic::Var& element : *source) {
        if (element.isEmpty()) {
            DB_LOG_WARNING("Array must not contain null values!");
            continue;
        }
        target.push_back(element);
        if (!value.convertAndCheckValue(target.back())) return false;
    }
    return true;
}

// Instantiations for the two container types that setValue passes in.
template bool checkAndConvert<Poco::JSON::Array>(const Poco::JSON::Array*, std::vector<Poco::Dynamic::Var>&,
                                                 const DBData::AttributeValue&);
template bool checkAndConvert<std::vector<Poco::Dynamic::Var>>(const std::vector<Poco::Dynamic::Var>*,
                                                               std::vector<Poco::Dynamic::Var>&,
                                                               const DBData::AttributeValue&);

}  // namespace Nubo
