#pragma once
// What ties the element subscriptions that automatic subscriptions make to
// the automatic subscriptions that keep them.

#include <memory>
#include <mutex>
#include <vector>

#include "SubscriptionHandling/RunGate.h"

namespace Nubo {
namespace Service {

/// Every subscription holds one. An automatic subscription (a resource
/// subscription with "autosubscribe") uses it for its identity as keeper; an
/// element subscription records in it whether an automatic subscription made
/// it, and which automatic subscriptions keep it: the one that made it, and
/// those of the same connection that list it as well (or took it over when
/// its maker was gone).
///
/// An element subscription made automatically goes when the last live keeper
/// no longer lists its element. One that the client made itself is never
/// kept, so no automatic subscription ever removes it.
///
/// Keepers are held by weak reference only: once an automatic subscription is
/// retired (removed from its manager) or destroyed, nothing that it kept
/// names it any more, nothing about it is left to look up, and an identity
/// made later never passes for it, whatever address it has.
///
/// Threading: any thread (internally synchronised); nothing is called under
/// the lock.
class AutoSubscribeTies {
public:
    struct Keeper {};
    using Identity = std::shared_ptr<const Keeper>;

    // As an automatic subscription.

    /// Its identity as keeper, made on first use; empty once retired.
    Identity keeperIdentity();
    /// Ends the identity for good: what it kept is kept by the others that
    /// list it, or by nobody until another automatic subscription that lists
    /// it takes it over.
    void retire();
    /// Orders the runs of this automatic subscription (its first run after
    /// the subscribe and those of changes, on other threads).
    RunGate& runs() { return m_runs; }

    // As an element subscription. Each of these is one step under the lock,
    // so that a keeper that joins and one that lets go on another thread
    // never both think they are the last.

    /// Made by `maker`, its only keeper; before anybody else sees it.
    void madeBy(const Identity& maker);
    /// `keeper` lists this element: true when it counts as subscribed, and
    /// then `keeper` keeps it from now on if an automatic subscription made
    /// it; false once it is being dropped.
    bool keptBy(const Identity& keeper);
    /// `keeper` no longer lists this element: true when it kept it and no
    /// other live keeper does; it is then dropped (the caller removes it) and
    /// counts as subscribed for nobody any more.
    bool releasedBy(const Identity& keeper);

private:
    using Keepers = std::vector<std::weak_ptr<const Keeper>>;

    /// Forgets keepers that are gone. Under the lock.
    void forgetGone();
    /// Where `keeper` is among the keepers. Under the lock.
    Keepers::iterator find(const Identity& keeper);

    std::mutex m_mutex;
    Identity m_identity;
    bool m_retired = false;
    bool m_madeAutomatically = false;
    bool m_dropped = false;
    Keepers m_keepers;
    RunGate m_runs;
};

}  // namespace Service
}  // namespace Nubo
