/*
 * Test helpers over the shared monitor registry, every access taken under the registry mutex.
 * While a Monitor_recorder lives, the registry's recording pointer points at one process-wide
 * action list, which the recorder reads, filters and clears. init_monitor looks up an offered
 * monitor by instance name and posts an InitMonitor call onto that monitor's processor. It then
 * waits for the posted task's answer, and the task itself waits for the call's future, each wait
 * bounded by the same timeout.
 */
#include "ac/dm/dem/testing.h"

#include <future>
#include <stdexcept>

#include "monitor_registry.h"

namespace ac {
namespace dm {
namespace dem {
namespace testing {

namespace {
// Shared by every recorder; the constructor's check on registry.recording allows only one recorder
// at a time.
std::vector<Monitor_action> g_actions;
}

Monitor_recorder::Monitor_recorder() {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A second recorder throws here, before touching the list, so the live recorder keeps its
    // actions.
    if (registry.recording) throw std::logic_error("a monitor recorder is already alive");
    // Cleared before being published, so a new recorder never sees actions left from an earlier
    // one.
    g_actions.clear();
    registry.recording = &g_actions;
}

Monitor_recorder::~Monitor_recorder() {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Unpublished before the clear, under the same lock, so no action lands in the list after it
    // is emptied.
    registry.recording = nullptr;
    g_actions.clear();
}

// Returns a copy taken under the lock, so callers can iterate without holding the registry mutex.
std::vector<Monitor_action> Monitor_recorder::actions() const {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return g_actions;
}

std::vector<types::MonitorActionType> Monitor_recorder::values(const std::string& instance) const {
    std::vector<types::MonitorActionType> out;
    // Filters one snapshot by exact instance name, keeping the recorded order.
    for (const Monitor_action& action : actions())
        if (action.instance == instance) out.push_back(action.value);
    return out;
}

void Monitor_recorder::clear() {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    g_actions.clear();
}

bool offered(const std::string& instance) {
    auto& registry = detail::monitor_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.offered.find(instance);
    // An entry whose weak pointer has expired counts as not offered.
    return it != registry.offered.end() && !it->second.expired();
}

std::optional<Init_answer> init_monitor(const std::string& instance, types::InitMonitorReasonType reason,
                                        std::chrono::milliseconds timeout) {
    // A strong reference is taken under the registry lock and the lock is released before the
    // monitor's own mutex is taken, so the two are never held together.
    std::shared_ptr<skeleton::DiagnosticMonitorSkeleton::Shared> monitor;
    {
        auto& registry = detail::monitor_registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.offered.find(instance);
        if (it != registry.offered.end()) monitor = it->second.lock();
    }
    // Unknown instance or expired monitor gives nullopt.
    if (!monitor) return std::nullopt;

    // The promise is shared with the posted task, so it stays alive even if this caller gives up
    // on the timeout and returns first.
    auto answer = std::make_shared<std::promise<Init_answer>>();
    std::future<Init_answer> reply = answer->get_future();
    {
        std::lock_guard<std::mutex> lock(monitor->mutex);
        // Checked again under the monitor's mutex: the monitor may stop offering between the
        // registry lookup and here.
        if (!monitor->offered) return std::nullopt;
        const bool posted = monitor->processor->post([monitor, answer, reason, timeout] {
            Init_answer result;
            try {
                eb::com::Future<void> future = monitor->self->InitMonitor(reason);
                // Records whether InitMonitor handed back an already completed future.
                result.ready_at_return = future.is_ready();
                // The task's wait starts when it runs, the caller's wait at posting, so a task
                // that starts late can finish after the caller has returned nullopt.
                if (future.wait_for(timeout) != std::future_status::ready) {
                    result.error = "no reply";
                } else {
                    // get() rethrows an error the call completed with, which the catches below
                    // turn into result.error.
                    future.get();
                }
            } catch (const std::exception& e) {
                result.error = e.what();
            } catch (...) {
                result.error = "unknown exception";
            }
            answer->set_value(result);
        });
        // A refused post gives nullopt, the same as an unknown instance.
        if (!posted) return std::nullopt;
    }
    if (reply.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    // A promise destroyed without set_value makes get() throw std::future_error.
    try {
        return reply.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // dropped unrun
    }
}

}  // namespace testing
}  // namespace dem
}  // namespace dm
}  // namespace ac
