#pragma once
// The objects that resource requests selected, in the order of their
// answers, kept for the next request that selects in the same way while
// the object cache has not changed.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {
namespace JSONDataCache {

class SelectionMemo {
public:
    using Objects = std::vector<Poco::SharedPtr<DBData::XObject>>;
    using Kept = std::shared_ptr<const Objects>;
    /// The selections kept at most; the one used longest ago goes first.
    static const std::size_t CAPACITY = 4;

    /// The objects kept under `key` at `version`; null when there are none.
    /// Drops every selection of another version.
    Kept find(const std::string& key, unsigned long version);
    void keep(const std::string& key, unsigned long version, Kept objects);

private:
    struct Entry {
        std::string key;
        unsigned long version;
        Kept objects;
    };
    /// The most recently used first.
    std::list<Entry> m_entries;
    std::mutex m_mutex;
};

}  // namespace JSONDataCache
}  // namespace Nubo
