#include "SelectionMemo.h"

#include <utility>

namespace Nubo {
namespace JSONDataCache {

SelectionMemo::Kept SelectionMemo::find(const std::string& key, unsigned long version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Selections of another version are of no use any more: dropped, so
    // that the objects they hold are released.
    m_entries.remove_if([version](const Entry& entry) { return entry.version != version; });
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->key != key) continue;
        m_entries.splice(m_entries.begin(), m_entries, entry);
        return m_entries.front().objects;
    }
    return nullptr;
}

void SelectionMemo::keep(const std::string& key, unsigned long version, Kept objects) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->key == key) {
            m_entries.erase(entry);
            break;
        }
    }
    m_entries.push_front(Entry{key, version, std::move(objects)});
    if (m_entries.size() > CAPACITY) m_entries.pop_back();
}

}  // namespace JSONDataCache
}  // namespace Nubo
