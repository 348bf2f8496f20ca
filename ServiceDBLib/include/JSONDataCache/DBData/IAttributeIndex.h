#pragma once
// The value index of one attribute of an element.

#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "JSONDataCache/DBData/IndexValue.h"

namespace Nubo {
namespace DBData {

class Attribute;
class AttributeValue;

class IAttributeIndex {
public:
    using EntryList = std::vector<Index::IndexEntry>;

    explicit IAttributeIndex(const Attribute& attribute) : m_attribute(attribute) {}
    virtual ~IAttributeIndex() = default;

    /// Sets the indexed value of `value` (its object and value ids) to
    /// `newValue`; false for a value of another attribute or type.
    virtual bool update(const AttributeValue& value, const Poco::Dynamic::Var& newValue) = 0;
    /// Drops `value`; true also when it was not indexed.
    virtual bool remove(const AttributeValue& value) = 0;
    /// The entries whose value (or, for arrays, some element) has a text
    /// form that `matches` accepts.
    virtual EntryList findMatching(const Index::TextMatch& matches) const = 0;
    /// The entries whose value (or, for arrays, some element) equals `value`.
    virtual EntryList find(const Poco::Dynamic::Var& value) const = 0;

    const Attribute& getAttribute() const { return m_attribute; }
    static void printLogError(const std::string& text);

protected:
    /// Whether `value` belongs to this index's attribute (name and type).
    bool belongs(const AttributeValue& value) const;

    const Attribute& m_attribute;
};

}  // namespace DBData
}  // namespace Nubo
