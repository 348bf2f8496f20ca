/*
 * Measures microseconds since the last start on the real-time clock.
 */
#include "zd/TimeMonitor.h"

namespace zd {

void TimeMonitor::start() { start_ = std::chrono::system_clock::now(); }

std::int64_t TimeMonitor::elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start_).count();
}

}  // namespace zd
