#include "OEMLogOutputChannel.h"

#include <atomic>

#include "ApplicationServices.h"
#include "OEMInterface/OEMDispatcher.h"

namespace {

// Shared by every thread: a record that arrives while another one is being
// passed on is dropped.
std::atomic<int> g_inside{0};

}  // namespace

unsigned int OEMLogOutputChannel::oemLevelOf(int priority) {
    static const unsigned int levels[] = {224, 224, 192, 160, 96, 128, 64, 32};
    if (priority < 1 || priority > 8) return 0;
    return levels[priority - 1];
}

void OEMLogOutputChannel::log(const Poco::Message& msg) {
    int expected = 0;
    if (!g_inside.compare_exchange_strong(expected, 1)) return;
    struct Lower {
        ~Lower() { g_inside.fetch_sub(1); }
    } lower;
    recordAdmitted();
    const unsigned int level = oemLevelOf(msg.getPriority());
    if (level == 0) return;
    Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher =
        ApplicationServices::getService<OEMInterface::OEMDispatcher>();
    // Queued for the host's log callbacks; this returns at once.
    if (dispatcher) dispatcher->callLogMessage(static_cast<_tag_nubo_log_levels>(level), msg.getText().c_str());
}
