/*
 * Tracks which keepers hold an automatically made subscription, and whether it has been dropped,
 * told to the client or retired. Keepers are held as weak references compared by ownership, so a
 * keeper that is gone stops counting without releasing anything. The subscription is dropped when
 * the last live keeper releases it. The automatic part exists only when the constructor asks for
 * it. It holds a lazily made identity, a retired flag and a run gate. retire and whileLive share a
 * mutex taken before m_mutex, so a step under way finishes before retirement.
 */
#include "SubscriptionHandling/AutoSubscribeTies.h"

#include <algorithm>
#include <stdexcept>

namespace Nubo {
namespace Service {

struct AutoSubscribeTies::Automatic {
    /// Taken before the ties' own lock.
    std::mutex announceMutex;
    /// Under the ties' own lock.
    Identity identity;
    bool retired = false;
    RunGate runs;
};

AutoSubscribeTies::AutoSubscribeTies(bool automatic) : m_automatic(automatic ? new Automatic : nullptr) {}

AutoSubscribeTies::~AutoSubscribeTies() = default;

AutoSubscribeTies::Identity AutoSubscribeTies::keeperIdentity() {
    if (!m_automatic) return Identity();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made on first request and kept until retire. After retire every call returns an empty
    // identity, so no new keeper can come from here.
    if (!m_automatic->retired && !m_automatic->identity) m_automatic->identity = std::make_shared<const Keeper>();
    return m_automatic->identity;
}

void AutoSubscribeTies::retire() {
    if (!m_automatic) return;
    // Waits for a step under way: what it tells the client goes out before
    // the removal is acknowledged.
    std::lock_guard<std::mutex> announcing(m_automatic->announceMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_automatic->retired = true;
    m_automatic->identity.reset();
}

bool AutoSubscribeTies::isRetired() const {
    if (!m_automatic) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_automatic->retired;
}

bool AutoSubscribeTies::whileLive(const std::function<void()>& step) {
    if (!m_automatic) return false;
    std::lock_guard<std::mutex> announcing(m_automatic->announceMutex);
    // isRetired takes m_mutex itself. The order, announceMutex then m_mutex, is the same as in
    // retire.
    if (isRetired()) return false;
    // Runs under announceMutex, so the step must not call retire or whileLive.
    step();
    return true;
}

RunGate& AutoSubscribeTies::runs() {
    if (!m_automatic) throw std::logic_error("runs of a subscription that is not automatic");
    return m_automatic->runs;
}

void AutoSubscribeTies::madeBy(const Identity& maker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_madeAutomatically = true;
    // assign(1, ...) replaces any earlier keepers with the maker alone.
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
    // A subscription not made automatically, or a null keeper, is kept without any record.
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
    // A subscription not made automatically always counts as told.
    return m_told || !m_madeAutomatically;
}

bool AutoSubscribeTies::releasedBy(const Identity& keeper) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // For example, with keepers A and B, releasing A returns false and releasing B then drops the
    // subscription and returns true. Releasing B again returns false.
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
