#pragma once
// The index of one attribute's values over all objects of an element.

#include <algorithm>
#include <list>
#include <map>

#include <Poco/Bugcheck.h>
#include <Poco/Mutex.h>

#include "JSONDataCache/DBData/AttributeValue.h"
#include "JSONDataCache/DBData/IAttributeIndex.h"

namespace Nubo {
namespace DBData {

/// V is `Index::SimpleValue` for single values and `Index::ArrayValue` for
/// arrays. Each value keeps its entries in the order they were added; an
/// object appears once per matching value of its own.
template <class V>
class AttributeIndex : public IAttributeIndex {
public:
    explicit AttributeIndex(const Attribute& attribute) : IAttributeIndex(attribute) {}

    bool update(const AttributeValue& value, const Poco::Dynamic::Var& newValue) override {
        if (!belongs(value)) {
            printLogError("Failed to update index for attribute " + m_attribute.getName() +
                          " with value for attribute " + value.getName());
            return false;
        }
        V indexed(newValue);  // may throw before anything changes
        Poco::Mutex::ScopedLock lock(m_mutex);
        const Index::IndexEntry entry(value.getParent(), value.getDBID());
        auto found = m_byEntry.find(entry);
        if (found == m_byEntry.end()) {
            found = m_byEntry.emplace(entry, Slot{std::move(indexed), {}}).first;
        } else {
            removeIndexEntry(found);
            found->second.value = std::move(indexed);
        }
        found->second.position = insertIndexEntry(entry, found->second.value);
        return true;
    }

    bool remove(const AttributeValue& value) override {
        if (!belongs(value)) {
            printLogError("Failed to remove index for attribute " + m_attribute.getName());
            return false;
        }
        Poco::Mutex::ScopedLock lock(m_mutex);
        auto found = m_byEntry.find(Index::IndexEntry(value.getParent(), value.getDBID()));
        if (found == m_byEntry.end()) return true;
        removeIndexEntry(found);
        m_byEntry.erase(found);
        return true;
    }

    EntryList findMatching(const Index::TextMatch& matches) const override {
        Poco::Mutex::ScopedLock lock(m_mutex);
        EntryList result;
        for (const auto& byValue : m_byValue) {
            if (byValue.first.matchText(matches)) append(result, byValue.second);
        }
        return result;
    }

    EntryList find(const Poco::Dynamic::Var& value) const override { return findEqual(value); }

    using EntryOrder = std::list<Index::IndexEntry>;

    /// Where an indexed attribute value stands: its value and its place in
    /// that value's list, so that moving it costs no walk of the list.
    struct Slot {
        V value;
        typename EntryOrder::iterator position;
    };
    using EntryMap = std::map<Index::IndexEntry, Slot>;

    /// Appends the entry to the value's list; returns its place there.
    typename EntryOrder::iterator insertIndexEntry(const Index::IndexEntry& entry, const V& value) {
        Poco::Mutex::ScopedLock lock(m_mutex);
        EntryOrder& entries = m_byValue[value];
        return entries.insert(entries.end(), entry);
    }

    /// Takes the entry at `position` out of its value's list.
    void removeIndexEntry(typename EntryMap::iterator position) {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (position == m_byEntry.end()) return;
        auto byValue = m_byValue.find(position->second.value);
        if (byValue == m_byValue.end() || byValue->second.empty()) poco_bugcheck();
        if (!(*position->second.position == position->first)) poco_bugcheck();
        byValue->second.erase(position->second.position);
        if (byValue->second.empty()) m_byValue.erase(byValue);
    }

    /// Number of distinct values and of indexed attribute values.
    std::size_t valueCount() const {
        Poco::Mutex::ScopedLock lock(m_mutex);
        return m_byValue.size();
    }
    std::size_t entryCount() const {
        Poco::Mutex::ScopedLock lock(m_mutex);
        return m_byEntry.size();
    }

private:
    static void append(EntryList& result, const EntryOrder& entries) {
        result.insert(result.end(), entries.begin(), entries.end());
    }

    EntryList findEqual(const Poco::Dynamic::Var& value) const;

    std::map<V, EntryOrder> m_byValue;
    EntryMap m_byEntry;
    mutable Poco::Mutex m_mutex;
};

/// Single values are ordered by the same text form that equality uses, so
/// the one equal value is found by lookup instead of a walk.
template <>
inline IAttributeIndex::EntryList AttributeIndex<Index::SimpleValue>::findEqual(const Poco::Dynamic::Var& value) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    EntryList result;
    auto found = m_byValue.find(Index::SimpleValue(value));
    if (found != m_byValue.end()) append(result, found->second);
    return result;
}

template <>
inline IAttributeIndex::EntryList AttributeIndex<Index::ArrayValue>::findEqual(const Poco::Dynamic::Var& value) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    EntryList result;
    for (const auto& byValue : m_byValue) {
        if (byValue.first.match(value)) append(result, byValue.second);
    }
    return result;
}

}  // namespace DBData
}  // namespace Nubo
