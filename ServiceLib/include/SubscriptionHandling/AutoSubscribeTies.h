#pragma once
// What ties the element subscriptions that automatic subscriptions make to
// the automatic subscriptions that keep them.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SubscriptionHandling/RunGate.h"

namespace Nubo {
namespace Service {

/// Every subscription holds one, in two parts. The part "as an element
/// subscription" every subscription has: whether an automatic subscription
/// made it, whether the client was told of it, and which automatic
/// subscriptions keep it (the one that made it, and those of the same
/// connection that list it as well, or took it over when its maker was
/// gone), with the lock that guards them. The part "as an automatic
/// subscription" (its identity as keeper, its retired mark, the order of its
/// runs and the lock of what it tells its client) only an automatic
/// subscription has: a resource subscription with "autosubscribe", known
/// when the subscription is made (an element subscription with the flag is
/// not one). For any other, `keeperIdentity` is empty, `retire` does
/// nothing, `whileLive` runs nothing and `runs` must not be called.
///
/// An element subscription made automatically goes when the last live keeper
/// no longer lists its element. One that the client made itself is never
/// kept, so no run of an automatic subscription removes it; an unsubscribe
/// with "autosubscribe" does remove it, since that goes by connection,
/// resource and fragment.
///
/// Keepers are held by weak reference only. A run holds its automatic
/// subscription's identity to its end: a run that was under way when the
/// subscription was retired (removed from its manager) may still be named
/// among an element's keepers until it ends, but from the retirement on it
/// tells the client nothing and lets nothing go (`whileLive`), and what it
/// made without telling the client it removes again. Once no run holds it,
/// nothing that it kept names it any more, nothing about it is left to look
/// up, and an identity made later never passes for it, whatever address it
/// has.
///
/// Threading: any thread (internally synchronised). Nothing is called under
/// the ties' own lock. `whileLive` runs its step under the announcement
/// lock, which `retire` takes too; the step writes frames to the connection
/// (which only queues them) and may take an element subscription's ties and
/// its subscription mutex, never the subscription manager's, the tree's or
/// a list's mutex.
class AutoSubscribeTies {
public:
    struct Keeper {};
    using Identity = std::shared_ptr<const Keeper>;

    /// `automatic`: the ties of an automatic subscription, which alone get
    /// the part used as one.
    explicit AutoSubscribeTies(bool automatic);
    ~AutoSubscribeTies();
    AutoSubscribeTies(const AutoSubscribeTies&) = delete;
    AutoSubscribeTies& operator=(const AutoSubscribeTies&) = delete;

    // As an automatic subscription.

    /// True for the ties of an automatic subscription.
    bool isAutomatic() const { return m_automatic != nullptr; }

    /// Its identity as keeper, made on first use; empty once retired.
    Identity keeperIdentity();
    /// Ends the identity for good: what it kept is kept by the others that
    /// list it, or by nobody until another automatic subscription that lists
    /// it takes it over. Once it returns, no step of `whileLive` runs any
    /// more: the client is told nothing more for this subscription.
    void retire();
    /// True once retired.
    bool isRetired() const;
    /// Runs `step` unless retired, as one step with respect to `retire`:
    /// false, and `step` not run, once retired.
    bool whileLive(const std::function<void()>& step);
    /// Orders the runs of this automatic subscription (its first run after
    /// the subscribe and those of changes, on other threads). Throws
    /// `std::logic_error` for the ties of any other subscription.
    RunGate& runs();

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
    /// True once it is being dropped.
    bool isDropped() const;
    /// The client was told that it is subscribed (`true`), or that it is
    /// not any more (`false`). Under the announcement lock of the keeper that
    /// tells it.
    void setTold(bool told);
    /// True when the client knows of it: it made it itself, or it was told.
    bool isTold() const;

private:
    using Keepers = std::vector<std::weak_ptr<const Keeper>>;
    /// The part only an automatic subscription has.
    struct Automatic;

    /// Forgets keepers that are gone. Under the lock.
    void forgetGone();
    /// Where `keeper` is among the keepers. Under the lock.
    Keepers::iterator find(const Identity& keeper);

    /// Made with the ties and kept to their end: safe to use from any
    /// thread for the whole life of the subscription.
    const std::unique_ptr<Automatic> m_automatic;
    /// Taken after the announcement lock.
    mutable std::mutex m_mutex;
    bool m_madeAutomatically = false;
    bool m_dropped = false;
    bool m_told = false;
    Keepers m_keepers;
};

}  // namespace Service
}  // namespace Nubo
