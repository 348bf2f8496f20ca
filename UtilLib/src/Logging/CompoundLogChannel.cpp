#include "Logging/CompoundLogChannel.h"

#include <algorithm>

namespace Logging {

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
    Poco::FastMutex::ScopedLock lock(m_mutex);
    for (Poco::AutoPtr<Poco::Channel>& member : *this) {
        if (member) member->log(msg);
    }
}

}  // namespace Logging
