#pragma once
// The one thread of a NuBo service that sends what subscriptions could not
// send at once: changes held back by the update limit, changes before the
// first frame, and every periodic send.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

namespace Nubo {
namespace Service {

class SubscriptionObject;

/// Subscriptions are registered (`add`), queued by themselves (`schedule`)
/// and unregistered (`remove`, `clear`). The thread starts with the first
/// queued subscription and asks queued ones to `tryToSendUpdate`. One that
/// is not done waits in the queue until its idle time (at least 1 ms) has
/// passed or it is scheduled again; the thread sleeps until the earliest of
/// those times, at most 5000 ms, or until the next `schedule`.
///
/// A pass attempts the subscriptions scheduled since the last pass, in the
/// order they were scheduled, then those whose time has come, the most
/// urgent first: the one whose time plus four of its paces
/// (`SubscriptionObject::pace`: its interval or update limit) is earliest,
/// ties in the order they were queued. Lateness thus counts in a
/// subscription's own pace: when more comes due than the thread can attempt
/// in time, one of a short pace (which costs little to keep on time) goes
/// before a backlog of ones of a long pace, which keep their order among
/// themselves. One of a long pace is passed over by those of shorter paces
/// for up to about four of its paces; under sustained overload it then waits
/// behind the backlog of its own pace, which nothing bounds: the lateness
/// falls on the long paces, not on every pace alike. A pass lasts at most
/// `PASS_US`; what it leaves stays ready, in that order, for the next pass,
/// which first adds what has come due meanwhile. Those whose time has not
/// come cost a pass nothing, so a pass costs time in proportion to the work
/// it does, not to everything that waits. A subscription is queued at most
/// once and attempted at most once a pass. One scheduled during a pass
/// waits for the next pass, unless it is still ready in this pass: it is
/// then attempted in this pass, after the schedule.
///
/// An exception from one subscription's attempt, from its idle time or
/// while it is queued again is logged; that subscription is queued for the
/// next pass, without shortening the sleep, and the pass goes on. A pass
/// whose own bookkeeping throws is logged and ends; the subscription it was
/// attempting is queued for the next pass, which follows after at least
/// `MIN_WAIT_MS`, so the thread neither ends nor spins.
///
/// When the thread cannot be made, it is tried again `RESTART_DELAY_MS`
/// later on the timer thread of the connection manager of a registered
/// subscription (`Nubo::Net::WebSocketProxy::runAfter`), and by every
/// schedule meanwhile, so that no periodic subscription waits for another
/// client's request; the same when the thread ended other than by the
/// updater's end.
///
/// A subscription counts as queued (`SubscriptionObject::isQueuedAtUpdater`)
/// only while it stands in the queue of a thread that serves it: from the
/// moment it is queued until a pass takes it for an attempt, or until it is
/// removed, cleared or left behind by a thread that ended. A subscription
/// that knows it is queued may rely on an attempt that reads its state after
/// the pass took it.
///
/// Threading: the mutex guards the registry, the queue and the queue's index
/// and is never held during an attempt; the thread keeps a share of the
/// subscription it tries, so a concurrent `remove` cannot destroy it under
/// the attempt.
class SubscriptionUpdater {
public:
    /// The longest sleep between passes (milliseconds).
    static constexpr unsigned int MAX_WAIT_MS = 5000;
    /// The shortest wait of a subscription that a pass queued again.
    static constexpr unsigned int MIN_WAIT_MS = 1;
    /// The longest a pass attempts subscriptions before the next pass looks
    /// again at what has come due (microseconds).
    static constexpr Poco::Int64 PASS_US = 5000;
    /// How long after a failed start the thread is tried again
    /// (milliseconds).
    static constexpr long RESTART_DELAY_MS = 100;

    /// Makes the updater's thread, running `body`; throws when it cannot.
    using ThreadMaker = std::function<std::thread(std::function<void()> body)>;

    /// `makeThread` (a plain `std::thread` when empty) lets a test make the
    /// thread's start fail; `passUs` lets a test of the order within a pass
    /// lift the pass's length, which a loaded machine could reach otherwise.
    explicit SubscriptionUpdater(ThreadMaker makeThread = ThreadMaker(), Poco::Int64 passUs = PASS_US);
    /// Returns only after the thread has ended.
    ~SubscriptionUpdater();

    SubscriptionUpdater(const SubscriptionUpdater&) = delete;
    SubscriptionUpdater& operator=(const SubscriptionUpdater&) = delete;

    void add(Poco::SharedPtr<SubscriptionObject> subscription);
    /// Throws `Poco::NullPointerException` for an empty pointer.
    void remove(Poco::SharedPtr<SubscriptionObject> subscription);
    void clear();
    void schedule(const SubscriptionObject* subscription);
    /// Queues the subscription for the next pass without waking the thread:
    /// a retry after a failure, which must not make the thread spin.
    void retry(const SubscriptionObject* subscription);
    /// The share registered for this subscription; empty when it is not
    /// registered (removed, cleared, or never added).
    Poco::SharedPtr<SubscriptionObject> registered(const SubscriptionObject* subscription) const;

    /// Registered subscriptions and completed passes (for tests and
    /// statistics).
    std::size_t registeredCount() const;
    std::size_t passCount() const;

private:
    /// When a waiting subscription is due, or how urgent a ready one is
    /// (`Poco::Clock` microseconds, or `SCHEDULED` for the next pass), and a
    /// sequence number that keeps the order of queuing among equal times.
    using QueueKey = std::pair<Poco::Int64, std::uint64_t>;
    /// A queued subscription and its urgency once it is due: its time plus
    /// four of its paces (`SCHEDULED` when it was scheduled).
    struct Entry {
        const SubscriptionObject* subscription;
        Poco::Int64 urgency;
    };
    using Queue = std::map<QueueKey, Entry>;
    /// Where a queued subscription stands: waiting (`m_queue`) or ready
    /// (`m_ready`).
    struct Place {
        bool ready;
        Queue::iterator at;
    };
    static constexpr Poco::Int64 SCHEDULED = std::numeric_limits<Poco::Int64>::min();
    struct Restart;

    /// The caller holds the mutex. Queues the subscription for the next pass,
    /// and starts the thread when none runs.
    void addToSchedule(const SubscriptionObject* subscription);
    /// The caller holds the mutex. Starts the thread; when it cannot be made
    /// (logged), nothing queued counts as queued, and it is tried again
    /// later (`arrangeRestart`) and by the next `schedule`.
    void startThread();
    /// The caller holds the mutex. Arranges one later start of the thread on
    /// a connection manager's timer, while something is queued; logged when
    /// no registered subscription's connection has a manager.
    void arrangeRestart();
    /// On the timer's thread: starts the thread unless it runs, the updater
    /// ends or is gone, or nothing is queued.
    static void restartThread(const std::weak_ptr<Restart>& restart);
    /// The caller holds the mutex. False (logged) when the updater takes no
    /// work for the subscription: it is shutting down, or the subscription
    /// is not registered.
    bool admits(const SubscriptionObject* subscription) const;
    /// The caller holds the mutex. Queues the subscription at `due`, with
    /// `urgency` for when it is ready, in place of where it stood; when this
    /// throws, queues and index are unchanged.
    void enqueue(const SubscriptionObject* subscription, Poco::Int64 due, Poco::Int64 urgency);
    /// The caller holds the mutex. Makes ready what has come due.
    void takeDue();
    /// The caller holds the mutex. Takes it out of queue and index, if there.
    void dequeue(const SubscriptionObject* subscription);
    /// The caller holds the mutex. No queued subscription counts as queued
    /// any longer: the queue is about to be dropped, or no thread serves it.
    void unmarkQueued();
    /// The caller holds the mutex. Milliseconds until the earliest waiting
    /// subscription is due, 0 when one is due now, at most `MAX_WAIT_MS`.
    unsigned int sleepTime() const;
    void processSchedule();
    void runPasses();
    /// One pass; false when the updater ends. `attempted`: the subscription
    /// being attempted, while it is.
    bool runPass(bool woken, const SubscriptionObject*& attempted);
    /// After a pass threw: queues `attempted` (if any) for the next pass and
    /// logs; never throws.
    void passFailed(const SubscriptionObject* attempted);
    /// One attempt of a subscription that a pass took; queues it again at
    /// the end of its idle time when it is not done.
    void attempt(const SubscriptionObject* address);

    const ThreadMaker m_makeThread;
    const Poco::Int64 m_passUs;
    mutable Poco::Mutex m_mutex;
    Poco::Event m_wakeUp;
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> m_registry;
    /// Waiting subscriptions, scheduled ones first (in the order scheduled),
    /// then the others by due time.
    Queue m_queue;
    /// Subscriptions due and not yet attempted, the most urgent first.
    Queue m_ready;
    /// Where each queued subscription stands: queuing, moving and removing
    /// cost the same however long the queues are.
    std::unordered_map<const SubscriptionObject*, Place> m_queued;
    std::uint64_t m_sequence = 0;
    std::thread m_thread;
    /// A thread was made and has not yet ended its run.
    bool m_running = false;
    /// A later start is arranged and has not run yet.
    bool m_restartArranged = false;
    const std::shared_ptr<Restart> m_restart;
    bool m_stopRequested = false;
    std::size_t m_passes = 0;
};

}  // namespace Service
}  // namespace Nubo
