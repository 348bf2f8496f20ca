/*
 * Skeleton of a diagnostic monitor. Its offered state is kept in a process-wide registry keyed by
 * instance text. Each monitor owns a Shared object holding its instance, a back pointer, an
 * offered flag and a method processor built from the processing mode and a request pool.
 * OfferService enters the monitor in the registry and refuses a second live monitor for the same
 * instance. StopOfferService removes the monitor and then waits for its posted calls.
 * MonitorAction_event::Send checks the registry, records the action while a test is recording, and
 * logs it.
 */
#include "ac/dm/dem/skeleton/DiagnosticMonitorSkeleton.h"

#include <stdexcept>

#include "ac/com/exceptions.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ara/log/logging.h"
#include "monitor_registry.h"

namespace ac {
namespace dm {
namespace dem {

namespace detail {
Monitor_registry& monitor_registry() {
    static Monitor_registry registry;
    return registry;
}
}  // namespace detail

namespace skeleton {

namespace {
// Thread pool of skeleton requests, as for the other skeletons.
constexpr std::uint32_t kRequestPool = 1;

// Runs in the base initializer, so a refused instance throws before m_shared is created.
std::string checked_instance(const eb::com::runtime::Instance_id& instance) {
    const std::string& text = instance.to_string();
    if (text.empty() || instance.is_any()) {
        throw ac::com::Invalid_argument_exception("Instance identifier refused: \"" + text + "\"");
    }
    return text;
}
}  // namespace

DiagnosticMonitorSkeleton::DiagnosticMonitorSkeleton(eb::com::runtime::Instance_id instance,
                                                     ac::com::cpp_binding::Method_call_processing_mode mode)
    : MonitorAction(checked_instance(instance)), m_shared(std::make_shared<Shared>()) {
    m_shared->instance = instance.to_string();
    m_shared->self = this;
    // Only the two event modes get a pool-backed processor; other modes get a
    // Noop_method_processor.
    m_shared->processor = ac::com::cpp_binding::skeleton::make_method_processor(
        mode, ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(kRequestPool));
}

// Stops even when the monitor was never offered; the processor wait returns at once when no call
// is open.
DiagnosticMonitorSkeleton::~DiagnosticMonitorSkeleton() { StopOfferService(); }

void DiagnosticMonitorSkeleton::OfferService() {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // operator[] creates an empty entry. An expired entry left by a destroyed monitor is simply
    // replaced.
    auto& slot = registry.offered[m_shared->instance];
    auto current = slot.lock();
    // Offering the same monitor again is allowed; only another live monitor is refused.
    if (current && current != m_shared) {
        throw std::logic_error("Monitor instance already offered: " + m_shared->instance);
    }
    slot = m_shared;
    // The registry mutex is held while the monitor's mutex is taken, so the lock order is
    // registry, then monitor.
    std::lock_guard<std::mutex> offered_lock(m_shared->mutex);
    m_shared->offered = true;
}

void DiagnosticMonitorSkeleton::StopOfferService() {
    {
        auto& registry = detail::monitor_registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.offered.find(m_shared->instance);
        // Erases only this monitor's own entry, leaving a newer owner of the instance in place.
        if (it != registry.offered.end() && it->second.lock() == m_shared) registry.offered.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->offered = false;
    }
    // Calls already posted run to their end before the monitor may go.
    m_shared->processor->wait();
}

void DiagnosticMonitorSkeleton::MonitorAction_event::Send(types::MonitorActionType action) {
    auto& registry = detail::monitor_registry();
    bool offered = false;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.offered.find(m_instance);
        // Counts as offered when any live monitor holds the instance; the flag is recorded as it
        // was at send time.
        offered = it != registry.offered.end() && !it->second.expired();
        // The recording pointer is non-null only while a test is recording.
        if (registry.recording) registry.recording->push_back({m_instance, action, offered});
    }
    // Logged after the registry mutex is released; the action is printed as its numeric value.
    ara::log::CreateLogger("DEM", "diagnostic event manager").LogDebug()
        << "MonitorAction " << m_instance << ": " << static_cast<unsigned>(action) << (offered ? "" : " (not offered)");
}

}  // namespace skeleton
}  // namespace dem
}  // namespace dm
}  // namespace ac
