#pragma once
// The value of one attribute in one object of the service database.

#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "JSONDataCache/DBData/DBTableEntry.h"

namespace Nubo {
namespace Util {

/// Result of comparing a first value with a second; empty values order
/// after every other value.
enum CompareResult : int { Less = 0, Equal = 1, Greater = 2, NotComparable = 3 };

}  // namespace Util

namespace DBData {

/// The list an array value holds.
using ValueList = std::vector<Poco::Dynamic::Var>;
using ValueListPtr = Poco::SharedPtr<ValueList>;

/// One attribute's value in one object. A single value holds the
/// representation of its attribute's type; an array value holds a
/// `ValueListPtr`, which copies of the `Var` share.
class AttributeValue : public aDBTableEntry {
public:
    /// Throws `Poco::NullPointerException` "unset Attribute in
    /// AttributeValue" without an attribute.
    AttributeValue(long parent, const Poco::SharedPtr<Attribute>& attribute, long dbId);

    const std::string& getName() const { return m_attribute->getName(); }
    AttributeType getType() const { return m_attribute->getType(); }
    bool isArray() const { return m_attribute->isArray(); }
    const Poco::SharedPtr<Attribute>& getAttribute() const { return m_attribute; }
    long getParent() const { return m_parent; }
    Poco::Dynamic::Var& getValue() { return m_value; }
    const Poco::Dynamic::Var& getValue() const { return m_value; }
    void clear() { m_value.empty(); }

    void convertValue(Poco::Dynamic::Var& value) const { m_attribute->convertValue(value); }
    /// Converts in place and checks against the first constraint; refuses
    /// null.
    bool convertAndCheckValue(Poco::Dynamic::Var& value) const {
        return m_attribute->checkAttributeValueContent(value, false);
    }
    /// Converts, checks and stores; an array attribute takes a JSON array or
    /// a list of values. A refused value leaves the stored one as it was.
    bool setValue(const Poco::Dynamic::Var& value);
    /// Without `check` stores the value as it is; with it as `setValue`,
    /// throwing `Poco::RuntimeException` on refusal.
    void setValue(const Poco::Dynamic::Var& value, bool check);
    /// Appends one element to an array value, converted and checked with
    /// `check` (a refused element is not kept).
    bool appendArrayValue(const Poco::Dynamic::Var& value, bool check);

    Util::CompareResult compareValue(const Poco::Dynamic::Var& other) const {
        return compareValues(getType(), m_value, other);
    }
    bool operator==(const AttributeValue& other) const;

    /// Copies the elements of an array value, each of exactly type T.
    template <class T>
    bool extractArray(std::vector<T>& target) const;

    static Util::CompareResult compareValues(AttributeType type, const Poco::Dynamic::Var& first,
                                             const Poco::Dynamic::Var& second);
    static void printLogWarn(const std::string& text);

    /// A copy of `value` that shares no array list with it: an array value
    /// gets a list of its own.
    static Poco::Dynamic::Var detachedCopy(const Poco::Dynamic::Var& value);

private:
    Poco::SharedPtr<Attribute> m_attribute;
    long m_parent;
    Poco::Dynamic::Var m_value;
};

extern template bool AttributeValue::extractArray<std::string>(std::vector<std::string>&) const;

}  // namespace DBData

/// Compares two values of an attribute type, converting values that do not
/// hold exactly T. Object references compare by the UUID of the object they
/// name, whichever form (element path, URI, JSON object, database object or
/// bare UUID text) holds them.
template <class T>
Util::CompareResult compare(DBData::AttributeType type, const Poco::Dynamic::Var& first,
                            const Poco::Dynamic::Var& second);

/// Converts and checks the elements of a list into `target`, skipping null
/// elements; false at the first refused element.
template <class C>
bool checkAndConvert(const C* source, std::vector<Poco::Dynamic::Var>& target, const DBData::AttributeValue& value);

}  // namespace Nubo
