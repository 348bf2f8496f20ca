#pragma once
// The record of numeric object ids held by copies of data objects.

#include <cstddef>
#include <unordered_set>

#include <Poco/Mutex.h>

namespace Nubo {
namespace Data {

/// A multiset of numeric object ids with its own lock, and a cursor for
/// picking an id that is not recorded. Every operation may run on any thread.
/// The id -1 (no id) is never recorded.
class ObjectIdRegistry {
public:
    /// `cursor` is where `selectNext` starts; -1, which is never handed out,
    /// starts at 0.
    explicit ObjectIdRegistry(long cursor = 0) : m_cursor(cursor == -1 ? 0 : cursor) {}

    /// Records `id` once more (nothing for -1).
    void add(long id);
    /// Drops every record of `id`.
    void removeAll(long id);
    bool contains(long id) const;
    std::size_t count(long id) const;

    /// Starting at the cursor, the first id that is not recorded, walking
    /// every 64-bit value but -1 (the largest value is followed by the
    /// smallest, -2 by 0). The cursor stays on the returned id, which is not
    /// recorded. Throws `Poco::PoolOverflowException` "XObject-ID limit
    /// reached" when no id is free.
    long selectNext();

    /// The id that follows `id` in the walk of `selectNext`.
    static long following(long id);

private:
    mutable Poco::FastMutex m_mutex;
    std::unordered_multiset<long> m_ids;
    long m_cursor;
};

}  // namespace Data
}  // namespace Nubo
