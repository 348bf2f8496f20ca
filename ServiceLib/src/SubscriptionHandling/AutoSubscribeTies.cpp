#include "SubscriptionHandling/AutoSubscribeTies.h"

#include <algorithm>

namespace Nubo {
namespace Service {

AutoSubscribeTies::Identity AutoSubscribeTies::keeperIdentity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_retired && !m_identity) m_identity = std::make_shared<const Keeper>();
    return m_identity;
}

void AutoSubscribeTies::retire() {
    // Waits for a step under way: what it tells the client goes out before
    // the removal is acknowledged.
    std::lock_guard<std::mutex> announcing(m_announceMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retired = true;
    m_identity.reset();
}

bool AutoSubscribeTies::isRetired() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_retired;
}

bool AutoSubscribeTies::whileLive(const std::function<void()>& step) {
    std::lock_guard<std::mutex> announcing(m_announceMutex);
    if (isRetired()) return false;
    step();
    return true;
}

void AutoSubscribeTies::madeBy(const Identity& maker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_madeAutomatically = true;
    m_keepers.assign(1, maker);
}

void AutoSubscribeTies::forgetGone() {
    m_keepers.erase(std::remove_if(m_keepers.begin(), m_keepers.end(),
                                   [](const std::weak_ptr<const Keeper>& k) { return k.expired(); }),
                    m_keepers.end());
}

AutoSubscribeTies::Keepers::iterator AutoSubscribeTies::find(const Identity& keeper) {
    // Compared by the shared state, never by address: an expired keeper
    // never equals a live one.
    return std::find_if(m_keepers.begin(), m_keepers.end(), [&](const std::weak_ptr<const Keeper>& k) {
        return !k.owner_before(keeper) && !keeper.owner_before(k);
    });
}

bool AutoSubscribeTies::keptBy(const Identity& keeper) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dropped) return false;
    if (!m_madeAutomatically || !keeper) return true;
    forgetGone();
    if (find(keeper) == m_keepers.end()) m_keepers.emplace_back(keeper);
    return true;
}

bool AutoSubscribeTies::isDropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void AutoSubscribeTies::setTold(bool told) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_told = told;
}

bool AutoSubscribeTies::isTold() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_told || !m_madeAutomatically;
}

bool AutoSubscribeTies::releasedBy(const Identity& keeper) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dropped || !m_madeAutomatically || !keeper) return false;
    forgetGone();
    const Keepers::iterator it = find(keeper);
    if (it == m_keepers.end()) return false;
    m_keepers.erase(it);
    m_dropped = m_keepers.empty();
    return m_dropped;
}

}  // namespace Service
}  // namespace Nubo
