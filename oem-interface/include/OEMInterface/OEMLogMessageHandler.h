#pragma once
// Delivery of log texts to the host's log callbacks on a thread of its own.

#include <atomic>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include "OEMInterface/CallbackEntry.h"

namespace OEMInterface {

/// One queued text with its level and the log callbacks registered when it
/// was queued.
class OEMLogMsg : public Poco::Notification {
public:
    OEMLogMsg(std::string text, _tag_nubo_log_levels level, std::vector<CallbackEntry<const void*>> callbacks)
        : m_text(std::move(text)), m_level(level), m_callbacks(std::move(callbacks)) {}

    const std::string& text() const { return m_text; }
    _tag_nubo_log_levels level() const { return m_level; }
    const std::vector<CallbackEntry<const void*>>& callbacks() const { return m_callbacks; }

private:
    std::string m_text;
    _tag_nubo_log_levels m_level;
    std::vector<CallbackEntry<const void*>> m_callbacks;
};

/// Takes the queued messages one by one and calls each callback of each
/// message's list. `start` marks the handler running before its thread
/// starts, so a `shutdown` that comes at any moment after `start` ends the
/// thread. Messages queued while it is not running are dropped, and those
/// still queued at `shutdown` are never delivered.
class OEMLogMessageHandler : public Poco::Runnable {
public:
    OEMLogMessageHandler() = default;
    /// Ends the process when still running: stop and join first.
    ~OEMLogMessageHandler() override;

    /// Marks the handler running and starts `thread` on it.
    void start(Poco::Thread& thread);
    /// The thread's body; running it twice ends the process.
    void run() override;
    void enqueueMessage(const Poco::AutoPtr<OEMLogMsg>& message);
    /// Clears the running flag and wakes the thread.
    void shutdown();
    bool isRunning() const { return m_running.load(); }

    void processMessage(const OEMLogMsg& message) const;
    /// Calls every callback as (context, 0, level, "%s", text), so the
    /// host prints the text unchanged whatever characters it holds.
    static void sendMessage(_tag_nubo_log_levels level, const std::string& text,
                            const std::vector<CallbackEntry<const void*>>& callbacks);

private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_entered{false};
    Poco::NotificationQueue m_queue;
};

}  // namespace OEMInterface
