#pragma once
// A log channel that hands every record to each of its member channels.

#include <atomic>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Mutex.h>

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

private:
    struct Pending;

    /// With the lock held: passes the records published so far, releases
    /// the lock and repeats while records are left and the lock is free.
    void passPublishedAndRelease() noexcept;

    Poco::FastMutex m_mutex;
    /// Records waiting to be passed on, the latest first.
    std::atomic<Pending*> m_published{nullptr};
};

}  // namespace Logging
