/*
 * A mutex-guarded set of object ids in use, with a cursor that selectNext advances to find an id
 * that is not in the set.
 */
#include "Nubo/Data/ObjectIdRegistry.h"

#include <limits>

#include <Poco/Exception.h>

namespace Nubo {
namespace Data {

void ObjectIdRegistry::add(long id) {
    // -1 means no id and is never recorded.
    if (id == -1) return;
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_ids.insert(id);
}

// The set holds each id at most once, so erase removes it for every holder.
void ObjectIdRegistry::removeAll(long id) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_ids.erase(id);
}

bool ObjectIdRegistry::contains(long id) const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_ids.count(id) != 0;
}

std::size_t ObjectIdRegistry::count(long id) const {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_ids.count(id);
}

// Starts at the cursor and steps with following until it finds an id not in the set, then leaves
// the cursor there. The id is not inserted, so two calls with no add in between return the same
// id.
long ObjectIdRegistry::selectNext() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    if (m_ids.size() >= static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        throw Poco::PoolOverflowException("XObject-ID limit reached");
    }
    long candidate = m_cursor;
    while (m_ids.count(candidate) != 0) candidate = following(candidate);
    m_cursor = candidate;
    return candidate;
}

// Wraps from the largest long to the smallest and never yields -1: -3 gives -2, and -2 jumps to 0.
long ObjectIdRegistry::following(long id) {
    if (id == std::numeric_limits<long>::max()) return std::numeric_limits<long>::min();
    if (id == -2) return 0;
    return id + 1;
}

}  // namespace Data
}  // namespace Nubo
