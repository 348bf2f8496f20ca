/*
 * Lets one run go at a time: a caller refused while a run is under way leaves a mark, and the
 * holder runs once more for it instead of both running.
 */
#include "SubscriptionHandling/RunGate.h"

namespace Nubo {
namespace Service {

bool RunGate::enter() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
        m_asked = true;
        return false;
    }
    m_running = true;
    m_asked = false;
    return true;
}

// The mark is one flag, so any number of refused callers during a pass add a single further pass;
// with no mark the gate opens again.
bool RunGate::again() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_asked) {
        m_asked = false;
        return true;
    }
    m_running = false;
    return false;
}

void RunGate::leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_asked = false;
}

}  // namespace Service
}  // namespace Nubo
