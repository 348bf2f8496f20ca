#pragma once
// One object of a resource: its identity, its element and one attribute
// value per attribute of the element.

#include <string>
#include <vector>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/AttributeValue.h"
#include "JSONDataCache/DBData/XObjectBase.h"

namespace Nubo {
namespace DBData {

class Element;

class XObject : public XObjectBase {
public:
    using ValueList = std::vector<Poco::SharedPtr<AttributeValue>>;

    explicit XObject(const Poco::SharedPtr<Element>& element) : m_element(element) {}
    /// Shares the element and the attribute value objects.
    XObject(const XObject& other) = default;
    XObject& operator=(const XObject& other) = default;

    const Poco::SharedPtr<Element>& getElement() const { return m_element; }
    ValueList& getAttributeValues() { return m_values; }
    const ValueList& getAttributeValues() const { return m_values; }
    void setAttributeValues(const ValueList& values) { m_values = values; }
    /// The first value of that attribute name, or an empty pointer.
    Poco::SharedPtr<AttributeValue> getValue(const std::string& name) const;
    /// Empties every value of that name; the list keeps its entries.
    void removeValue(const std::string& name);
    void swap(XObject& other);
    /// Makes this object a copy of `other` with attribute values of its own
    /// (empty unless `withValues`). Array lists are copied too, so nothing
    /// done to one object's values reaches the other's.
    void copyFrom(const XObject& other, bool withValues);

private:
    Poco::SharedPtr<Element> m_element;
    ValueList m_values;
};

}  // namespace DBData
}  // namespace Nubo
