#pragma once
// Every object of the service database by id and UUID, and the allocation
// of object ids.

#include <map>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>
#include <Poco/UUID.h>

#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {
namespace DBData {

/// Holds its own deep copies: inserted objects are copied in and copies are
/// handed out, so only the getters returning shared pointers reach the
/// stored objects. Every operation holds the cache's recursive mutex.
class XObjectCache {
public:
    XObjectCache() = default;
    /// A cache whose id cursor starts at `cursor` (1 to 2^63 - 2).
    explicit XObjectCache(long cursor) : m_nextId(cursor) {}
    ~XObjectCache() { clear(); }
    XObjectCache(const XObjectCache&) = delete;
    XObjectCache& operator=(const XObjectCache&) = delete;

    /// The lowest id at or after the cursor that no cached object has,
    /// wrapping from 2^63 - 2 to 1; not reserved until an object with it is
    /// inserted. `Poco::PoolOverflowException` when every id is taken.
    long getNextId();
    /// Stores a copy; false for an object without id or UUID, or whose id or
    /// UUID is cached already.
    bool insertObject(const XObject& object);

    bool exists(long id) const;
    /// Whether every id of `ids` (in ascending order) names a cached object
    /// that has attribute values; one walk under the lock, no copies.
    bool holdsWithValues(const std::vector<long>& ids) const;
    /// The same check; when it passes, `out` receives the cached objects
    /// themselves, in the order of `ids`.
    bool getWithValues(const std::vector<long>& ids, std::vector<Poco::SharedPtr<XObject>>& out) const;
    bool exists(const Poco::UUID& uuid) const;
    bool exists(const std::string& text) const;
    Poco::SharedPtr<XObject> get(long id) const;
    Poco::SharedPtr<XObject> get(const Poco::UUID& uuid) const;
    Poco::SharedPtr<XObject> get(const std::string& text) const;
    /// Makes `out` a copy of the cached object; false and `out` untouched
    /// when there is none.
    bool get(long id, XObject& out, bool withValues) const;
    bool get(const std::string& text, XObject& out, bool withValues) const;

    /// Sets one value of a cached object, unchecked; an array list is copied
    /// so that the caller's list stays its own.
    bool updateValue(const long& objectId, const long& valueId, const Poco::Dynamic::Var& value);
    /// Empties one value; it stays in the object's list.
    bool removeValue(const long& objectId, const long& valueId);
    void removeObject(long id);
    void removeObject(const Poco::UUID& uuid);
    void removeObject(const std::string& text);
    /// Empties the cache; the id cursor stays where it is.
    void clear();
    std::size_t size() const;
    /// Counts the changes made through this interface: inserted and removed
    /// objects, written and removed values, clearing.
    unsigned long version() const;

private:
    /// `holdsWithValues`, collecting the objects into `found` when given.
    bool walkWithValues(const std::vector<long>& ids, std::vector<Poco::SharedPtr<XObject>>* found) const;

    std::map<long, Poco::SharedPtr<XObject>> m_byId;
    std::map<Poco::UUID, Poco::SharedPtr<XObject>> m_byUuid;
    long m_nextId = 1;
    unsigned long m_version = 0;
    mutable Poco::Mutex m_mutex;
};

}  // namespace DBData
}  // namespace Nubo
