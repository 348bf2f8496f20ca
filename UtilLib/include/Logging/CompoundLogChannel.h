#pragma once
// A log channel that hands every record to each of its member channels.

#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Mutex.h>

namespace Logging {

/// The ordered list of member channels, each held by a counted reference.
/// Records pass through the members one at a time, in the order in which
/// the members were added; `addChannel` and `removeChannel` take the same
/// lock. A member must not log through the library's logging itself.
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
    Poco::FastMutex m_mutex;
};

}  // namespace Logging
