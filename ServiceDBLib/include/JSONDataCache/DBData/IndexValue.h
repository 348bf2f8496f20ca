#pragma once
// The entries and values an attribute index keys by.

#include <functional>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

namespace Nubo {
namespace DBData {
namespace Index {

/// Decides whether the text form of an indexed value is one a search looks
/// for.
using TextMatch = std::function<bool(const std::string&)>;

/// One indexed attribute value: the object that holds it and its own id.
class IndexEntry {
public:
    IndexEntry(long objectId, long valueId) : m_objectId(objectId), m_valueId(valueId) {}
    virtual ~IndexEntry() = default;
    IndexEntry(const IndexEntry&) = default;
    IndexEntry& operator=(const IndexEntry&) = default;

    long getXObjId() const { return m_objectId; }
    long getValueId() const { return m_valueId; }
    bool operator<(const IndexEntry& other) const {
        return m_objectId != other.m_objectId ? m_objectId < other.m_objectId : m_valueId < other.m_valueId;
    }
    bool operator==(const IndexEntry& other) const {
        return m_objectId == other.m_objectId && m_valueId == other.m_valueId;
    }

private:
    long m_objectId;
    long m_valueId;
};

/// A single value, ordered and compared by its text form as
/// `Poco::Dynamic::Var` does (the integer 5 equals the text 5, 10 orders
/// before 9); empty values order last.
class SimpleValue {
public:
    explicit SimpleValue(const Poco::Dynamic::Var& value);

    const Poco::Dynamic::Var& getValue() const { return m_value; }
    bool operator<(const SimpleValue& other) const;
    bool operator==(const SimpleValue& other) const { return m_order == other.m_order; }
    bool match(const Poco::Dynamic::Var& value) const { return *this == SimpleValue(value); }
    /// Whether `matches` accepts the text form (as the string conversion of
    /// attributes gives it); an empty value never matches.
    bool matchText(const TextMatch& matches) const;

private:
    Poco::Dynamic::Var m_value;
    /// Empty flag and text, the key of order and equality.
    std::pair<bool, std::string> m_order;
    /// The text form for pattern matches, made on the first one.
    mutable bool m_hasText = false;
    mutable std::string m_text;
};

/// The elements of an array value; ordered element by element.
class ArrayValue {
public:
    /// From the shared list of an array value; an empty value or list gives
    /// no elements, any other type raises `Poco::BadCastException`.
    explicit ArrayValue(const Poco::Dynamic::Var& value);

    const std::vector<SimpleValue>& getValues() const { return m_values; }
    bool operator<(const ArrayValue& other) const;
    /// Whether some element matches.
    bool match(const Poco::Dynamic::Var& value) const;
    bool matchText(const TextMatch& matches) const;

private:
    std::vector<SimpleValue> m_values;
};

}  // namespace Index
}  // namespace DBData
}  // namespace Nubo
