#include "Logging/CompoundLogChannel.h"

#include <algorithm>

namespace Logging {

namespace {

/// How often a thread that finds the lock taken tries again before it
/// sleeps: about the time one record takes to pass the members.
const int TRY_LIMIT = 200;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/// Holds the lock for its scope. A record holds it for about one write to
/// the log's sink; waiting asleep costs more than that (going to sleep and
/// being woken are system calls), so a thread that finds the lock taken
/// tries again for a while before it sleeps.
class RecordLock {
public:
    explicit RecordLock(Poco::FastMutex& mutex) : m_mutex(mutex) {
        for (int attempt = 0; attempt < TRY_LIMIT; ++attempt) {
            if (m_mutex.tryLock()) return;
            relax();
        }
        m_mutex.lock();
    }
    ~RecordLock() { m_mutex.unlock(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    Poco::FastMutex& m_mutex;
};

}  // namespace

CompoundLogChannel::~CompoundLogChannel() = default;

void CompoundLogChannel::addChannel(Poco::AutoPtr<Poco::Channel> channel) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    push_back(channel);
}

void CompoundLogChannel::removeChannel(Poco::AutoPtr<Poco::Channel> channel) {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    const auto it = std::find_if(begin(), end(), [&channel](const Poco::AutoPtr<Poco::Channel>& m) {
        return m.get() == channel.get();
    });
    if (it != end()) erase(it);
}

void CompoundLogChannel::log(const Poco::Message& msg) {
    const RecordLock lock(m_mutex);
    for (Poco::AutoPtr<Poco::Channel>& member : *this) {
        if (member) member->log(msg);
    }
}

}  // namespace Logging
