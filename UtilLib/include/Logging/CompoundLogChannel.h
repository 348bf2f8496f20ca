#pragma once
// A log channel that hands every record to each of its member channels.

#include <atomic>
#include <functional>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

namespace Logging {

/// The ordered list of member channels, each held by a counted reference.
/// Records pass through the members one at a time, in the order in which
/// the members were added; `addChannel` and `removeChannel` take the same
/// lock. A member must not log through the library's logging itself.
///
/// `log` returns once its record has passed through every member, but the
/// thread that holds the lock passes the records of all threads waiting for
/// it, in turn, so that the lock is not handed from thread to thread with
/// every record. The records of one thread reach a member in their order.
/// A member may thus run on another writer's thread: it must not take a
/// lock that a writer may hold while it logs.
///
/// A holder passes the records it found when it took the lock and at most
/// one more batch; records that arrived after that go, with the lock, to one
/// of their writers, so that under steady load no thread spends its time
/// passing the others' records.
class CompoundLogChannel : public Poco::Channel,
                           public std::vector<Poco::AutoPtr<Poco::Channel>> {
public:
    CompoundLogChannel() = default;

    /// Appends `channel`; a channel added twice receives each record twice.
    void addChannel(Poco::AutoPtr<Poco::Channel> channel);
    /// Removes the first member that is the same channel object.
    void removeChannel(Poco::AutoPtr<Poco::Channel> channel);

    void log(const Poco::Message& msg) override;

protected:
    ~CompoundLogChannel() override;

    /// Called by the holder of the lock, on its thread, after each batch of
    /// records it passed; does nothing here.
    virtual void batchPassed() noexcept {}

private:
    struct Pending;

    /// Publishes `own`, passes records if the lock is free and returns once
    /// `own` was passed.
    void publishAndWait(Pending& own);
    /// Takes the records published so far, in the order of publishing.
    Pending* takePublished() noexcept;
    /// With the lock held: passes `batch`, then what was published meanwhile
    /// up to the bound, and then either releases the lock or hands it over.
    void passAndRelease(Pending* batch) noexcept;
    bool tryLock() noexcept;

    /// Held by the thread that passes records; a holder can hand it to
    /// another thread, so it is no thread-owned mutex.
    std::atomic<bool> m_locked{false};
    /// Records waiting to be passed on, the latest first.
    std::atomic<Pending*> m_published{nullptr};
};

}  // namespace Logging
