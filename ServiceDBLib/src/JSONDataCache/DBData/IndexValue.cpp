/*
 * Builds the keys of attribute indexes. SimpleValue orders a single value by its text, and
 * ArrayValue orders and matches a list of SimpleValues. Both test their text against a predicate
 * the caller gives.
 */
#include "JSONDataCache/DBData/IndexValue.h"

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/AttributeIndex.h"
#include "JSONDataCache/DBData/DBLog.h"

namespace Nubo {
namespace DBData {
namespace Index {

SimpleValue::SimpleValue(const Poco::Dynamic::Var& value)
    : m_value(value), m_order(value.isEmpty(), value.isEmpty() ? std::string() : value.convert<std::string>()) {}

bool SimpleValue::operator<(const SimpleValue& other) const { return m_order < other.m_order; }

bool SimpleValue::matchText(const TextMatch& matches) const {
    // The text form is built on first use and cached, so later matches skip convertToString.
    if (!m_hasText) {
        Poco::Dynamic::Var text = m_value;
        Attribute::convertToString(text);
        m_text = text.isEmpty() ? std::string() : text.extract<std::string>();
        m_hasText = true;
    }
    // An empty text never matches.
    return !m_text.empty() && matches(m_text);
}

ArrayValue::ArrayValue(const Poco::Dynamic::Var& value) {
    // An empty value or a null list gives an array with no elements.
    const ValueListPtr list = value.isEmpty() ? ValueListPtr() : value.extract<ValueListPtr>();
    if (list.isNull()) {
        DB_LOG_TRACE("Initialise ArrayValue with empty value");
        return;
    }
    m_values.reserve(list->size());
    for (const auto& element : *list) m_values.emplace_back(element);
}

bool ArrayValue::operator<(const ArrayValue& other) const {
    return std::lexicographical_compare(m_values.begin(), m_values.end(), other.m_values.begin(),
                                        other.m_values.end());
}

// True when any element equals value wrapped as a SimpleValue.
bool ArrayValue::match(const Poco::Dynamic::Var& value) const {
    const SimpleValue wanted(value);
    for (const auto& element : m_values) {
        if (element == wanted) return true;
    }
    return false;
}

bool ArrayValue::matchText(const TextMatch& matches) const {
    for (const auto& element : m_values) {
        if (element.matchText(matches)) return true;
    }
    return false;
}

}  // namespace Index

void IAttributeIndex::printLogError(const std::string& text) { DB_LOG_ERROR(text); }

// Both name and type must agree with the indexed attribute.
bool IAttributeIndex::belongs(const AttributeValue& value) const {
    return value.getName() == m_attribute.getName() && value.getType() == m_attribute.getType();
}

}  // namespace DBData
}  // namespace Nubo
