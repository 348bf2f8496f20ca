/*
 * Runs a log worker on a Poco thread: enqueueMessage queues messages, and run takes them off the
 * queue and passes each message's text to every callback stored in that message. start sets the
 * running flag before the thread starts, and shutdown clears the flag and wakes the queue. run
 * checks the flag after each wait and after each message, so messages still queued at shutdown are
 * dropped. A second run, or destruction while running, aborts the process.
 */
#include "OEMInterface/OEMLogMessageHandler.h"

#include <cstdio>
#include <cstdlib>

namespace OEMInterface {
namespace {

using LogCallback = void (*)(const void*, unsigned int, _tag_nubo_log_levels, const char*, ...);

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "OEMLogMessageHandler: %s\n", what);
    std::abort();
}

}  // namespace

OEMLogMessageHandler::~OEMLogMessageHandler() {
    if (m_running.load()) fatal("destroyed while running");
}

void OEMLogMessageHandler::start(Poco::Thread& thread) {
    // Running before the thread exists: a shutdown right after start can
    // never be overwritten by the thread starting late.
    m_running = true;
    thread.start(*this);
}

void OEMLogMessageHandler::run() {
    if (m_entered.exchange(true)) fatal("run twice");
    for (;;) {
        // The 100 ms timeout returns a null notification when the queue is idle, so the flag is
        // checked again at least that often.
        Poco::AutoPtr<Poco::Notification> next(m_queue.waitDequeueNotification(100));
        if (!m_running.load()) return;  // what was taken is dropped
        if (next.isNull()) continue;
        if (const auto* message = dynamic_cast<const OEMLogMsg*>(next.get())) processMessage(*message);
        if (!m_running.load()) return;
    }
}

void OEMLogMessageHandler::enqueueMessage(const Poco::AutoPtr<OEMLogMsg>& message) {
    if (m_running.load()) m_queue.enqueueNotification(message);
}

void OEMLogMessageHandler::shutdown() {
    m_running = false;
    m_queue.wakeUpAll();
}

void OEMLogMessageHandler::processMessage(const OEMLogMsg& message) const {
    sendMessage(message.level(), message.text(), message.callbacks());
}

void OEMLogMessageHandler::sendMessage(_tag_nubo_log_levels level, const std::string& text,
                                       const std::vector<CallbackEntry<const void*>>& callbacks) {
    for (const auto& entry : callbacks) {
        const CallbackEntry<LogCallback> typed = typedEntry<LogCallback>(entry);
        // The text is passed as the argument of "%s", so any % signs in it are printed as they
        // are.
        typed.getCallback()(typed.getContext(), 0u, level, "%s", text.c_str());
    }
}

}  // namespace OEMInterface
