#pragma once
// A log channel for tests: keeps every record it receives, and a fixture
// member that attaches one to the library's compound channel.

#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>

#include "Logging/CompoundLogChannel.h"
#include "Logging/Log.h"
#include "Logging/LogStream.h"

namespace testing_support {

/// Writes one record the way every call site of the library does.
inline void writeAt(int priority, const std::string& text) {
    if (!Logging::Log::IsLogLevelActive(priority)) return;
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(__FILE__, __LINE__) << Logging::Log::levelWord(priority) << text << std::endl;
}

class CaptureChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        m_messages.push_back(msg);
    }
    std::vector<Poco::Message> messages() const {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.getText());
        return out;
    }
    /// Number of records whose text contains `part`.
    std::size_t count(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& t : texts()) n += t.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    mutable Poco::FastMutex m_mutex;
    std::vector<Poco::Message> m_messages;
};

/// The root logger's channel is replaced the first time logging is
/// configured, and Poco's loggers do not guard that replacement against
/// threads that log. A capture is often attached while a server's threads
/// already run, so every test program configures logging before `main`,
/// when no other thread exists yet.
inline const bool loggingConfiguredBeforeMain = (Logging::Log::ConfigureLogging("test"), true);

/// Attaches a capture channel to the compound channel for its lifetime and
/// sets the library's level (left alone when it already has that level).
class ScopedCapture {
public:
    explicit ScopedCapture(int level = 8) : m_channel(new CaptureChannel()) {
        if (Logging::Log::GetLogLevel() != level) Logging::Log::SetLogLevel(level, "test");
        Logging::Log::GetCompoundLogChannel()->addChannel(m_channel);
    }
    ~ScopedCapture() { Logging::Log::GetCompoundLogChannel()->removeChannel(m_channel); }
    CaptureChannel& operator*() { return *m_channel; }
    CaptureChannel* operator->() { return m_channel.get(); }

private:
    Poco::AutoPtr<CaptureChannel> m_channel;
};

}  // namespace testing_support
