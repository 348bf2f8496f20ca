/*
 * Holds copies of objects in two maps, one keyed by db id and one by UUID. Both maps point at the
 * same shared object and are changed together. Every public method takes one mutex, and because
 * Poco::Mutex is recursive, methods that call other locking methods while holding it do not
 * deadlock. A version counter grows on each change, so callers can tell whether the cache changed
 * between two reads.
 */
#include "JSONDataCache/DBData/XObjectCache.h"

#include <climits>

#include <Poco/Exception.h>

namespace Nubo {
namespace DBData {

namespace {

// Text that does not parse fails, so the text overloads report the object as absent.
bool parse(const std::string& text, Poco::UUID& uuid) { return uuid.tryParse(text); }

}  // namespace

long XObjectCache::getNextId() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // This means the id space from 1 to LONG_MAX - 1 is full.
    if (m_byId.size() >= static_cast<std::size_t>(LONG_MAX)) {
        throw Poco::PoolOverflowException("Maximum limit of XObjectIDs reached");
    }
    // Probes upwards from m_nextId past ids in use and wraps to 1, so the probe never produces
    // LONG_MAX. With ids 1 to 3 cached and m_nextId 1, the result is 4. The id is not reserved, so
    // a second call before insertion returns it again.
    while (m_byId.count(m_nextId) != 0) {
        ++m_nextId;
        if (m_nextId == LONG_MAX) m_nextId = 1;
    }
    return m_nextId;
}

bool XObjectCache::insertObject(const XObject& object) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const long id = object.getDBID();
    const Poco::UUID& uuid = object.getId().get();
    // Rejects the invalid db id -1, a null UUID, or an id or UUID already cached.
    if (id == -1 || exists(id) || uuid.isNull() || exists(uuid)) return false;
    // The cache stores its own copy made by copyFrom with values, not the caller's object.
    Poco::SharedPtr<XObject> copy(new XObject(nullptr));
    copy->copyFrom(object, true);
    m_byId.emplace(id, copy);
    m_byUuid.emplace(uuid, copy);
    ++m_version;
    return true;
}

bool XObjectCache::exists(long id) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_byId.count(id) != 0;
}

bool XObjectCache::holdsWithValues(const std::vector<long>& ids) const { return walkWithValues(ids, nullptr); }

bool XObjectCache::getWithValues(const std::vector<long>& ids, std::vector<Poco::SharedPtr<XObject>>& out) const {
    std::vector<Poco::SharedPtr<XObject>> found;
    found.reserve(ids.size());
    // found is filled aside, so out stays untouched when any id fails.
    if (!walkWithValues(ids, &found)) return false;
    out.swap(found);
    return true;
}

bool XObjectCache::walkWithValues(const std::vector<long>& ids, std::vector<Poco::SharedPtr<XObject>>* found) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    auto position = m_byId.begin();
    for (long id : ids) {
        // Ids of one element mostly follow each other in the cache.
        if (position != m_byId.end() && position->first < id) ++position;
        if (position == m_byId.end() || position->first != id) position = m_byId.find(id);
        // A missing object, or one cached without attribute values, fails the whole walk.
        if (position == m_byId.end() || position->second.isNull() || position->second->getAttributeValues().empty()) {
            return false;
        }
        if (found != nullptr) found->push_back(position->second);
    }
    return true;
}

bool XObjectCache::exists(const Poco::UUID& uuid) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_byUuid.count(uuid) != 0;
}

bool XObjectCache::exists(const std::string& text) const {
    Poco::UUID uuid;
    return parse(text, uuid) && exists(uuid);
}

Poco::SharedPtr<XObject> XObjectCache::get(long id) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? Poco::SharedPtr<XObject>() : found->second;
}

Poco::SharedPtr<XObject> XObjectCache::get(const Poco::UUID& uuid) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const auto found = m_byUuid.find(uuid);
    return found == m_byUuid.end() ? Poco::SharedPtr<XObject>() : found->second;
}

Poco::SharedPtr<XObject> XObjectCache::get(const std::string& text) const {
    Poco::UUID uuid;
    return parse(text, uuid) ? get(uuid) : Poco::SharedPtr<XObject>();
}

bool XObjectCache::get(long id, XObject& out, bool withValues) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // The recursive lock keeps lookup and copy under one lock, so a concurrent removal cannot come
    // between them.
    const Poco::SharedPtr<XObject> found = get(id);
    if (found.isNull()) return false;
    out.copyFrom(*found, withValues);
    return true;
}

bool XObjectCache::get(const std::string& text, XObject& out, bool withValues) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const Poco::SharedPtr<XObject> found = get(text);
    if (found.isNull()) return false;
    out.copyFrom(*found, withValues);
    return true;
}

bool XObjectCache::updateValue(const long& objectId, const long& valueId, const Poco::Dynamic::Var& value) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    Poco::SharedPtr<XObject> object = get(objectId);
    if (object.isNull()) return false;
    for (auto& stored : object->getAttributeValues()) {
        // Only the first value with that db id is replaced. The result is false when the object or
        // the value is missing.
        if (!stored.isNull() && stored->getDBID() == valueId) {
            stored->setValue(AttributeValue::detachedCopy(value), false);
            ++m_version;
            return true;
        }
    }
    return false;
}

bool XObjectCache::removeValue(const long& objectId, const long& valueId) {
    // An empty value clears the attribute but keeps its entry.
    static const Poco::Dynamic::Var EMPTY;
    return updateValue(objectId, valueId, EMPTY);
}

void XObjectCache::removeObject(long id) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const auto found = m_byId.find(id);
    if (found == m_byId.end()) return;
    // The object's own UUID locates its entry in the second map.
    m_byUuid.erase(found->second->getId().get());
    m_byId.erase(found);
    ++m_version;
}

void XObjectCache::removeObject(const Poco::UUID& uuid) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const auto found = m_byUuid.find(uuid);
    if (found == m_byUuid.end()) return;
    m_byId.erase(found->second->getDBID());
    m_byUuid.erase(found);
    ++m_version;
}

void XObjectCache::removeObject(const std::string& text) {
    Poco::UUID uuid;
    if (parse(text, uuid)) removeObject(uuid);
}

void XObjectCache::clear() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_byId.clear();
    m_byUuid.clear();
    // The version grows even when the cache was already empty.
    ++m_version;
}

unsigned long XObjectCache::version() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_version;
}

std::size_t XObjectCache::size() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // Both maps hold the same objects, so either one gives the count.
    return m_byId.size();
}

}  // namespace DBData
}  // namespace Nubo
