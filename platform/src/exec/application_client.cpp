/*
 * Execution-management client that logs each reported application state and answers it from
 * test-controlled settings. All settings live in one function-local ExecState guarded by its
 * mutex. Reports are stored only while an ExecControl is alive, and the answer is either a set
 * return value or an exception. The live-client count is a separate atomic, read without the
 * mutex.
 */
#include "ara/exec/application_client.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/exec/testing.h"
#include "ara/log/logging.h"

namespace ara {
namespace exec {
namespace {

// Shared by every client and every ExecControl; all fields except liveClients are read and written
// only under mutex.
struct ExecState {
    std::mutex mutex;
    std::vector<ApplicationState> reports;
    ApplicationReturnType answer = 0;
    std::string throwText;
    bool controlled = false;  // reports are kept only while a test control lives
    // Constructed minus destroyed clients.
    std::atomic<int> liveClients{0};

    // Used by both ExecControl's constructor and destructor, so a control starts and ends with no
    // reports, answer 0 and no exception.
    void reset(bool control) {
        std::lock_guard<std::mutex> lock(mutex);
        controlled = control;
        reports.clear();
        answer = 0;
        throwText.clear();
    }
};

// Function-local static: built on first use, with thread-safe initialisation.
ExecState& state() {
    static ExecState instance;
    return instance;
}

const char* stateName(ApplicationState value) {
    switch (value) {
        case ApplicationState::kRunning: return "kRunning";
        case ApplicationState::kTerminating: return "kTerminating";
    }
    // Reached for a value outside both enumerators, for example one made by casting an integer.
    return "invalid";
}

}  // namespace

ApplicationClient::ApplicationClient() { ++state().liveClients; }

ApplicationClient::~ApplicationClient() { --state().liveClients; }

ApplicationReturnType ApplicationClient::ReportApplicationState(ApplicationState reported) {
    // Settings are copied under the lock and then logged and thrown outside it, so logging never
    // runs while the state mutex is held.
    ApplicationReturnType answer = 0;
    std::string throwText;
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Without a control the report is not kept, but the answer is still read.
        if (s.controlled) {
            s.reports.push_back(reported);
        }
        answer = s.answer;
        throwText = s.throwText;
    }
    auto& logger = ara::log::CreateLogger("EXEC", "execution management");
    logger.LogInfo() << "Application state reported: " << stateName(reported) << " (" << static_cast<int>(reported)
                     << "), answer " << (throwText.empty() ? std::to_string(answer) : "exception");
    // Thrown after recording and logging, so a report that throws still shows up in reports().
    if (!throwText.empty()) {
        throw std::runtime_error(throwText);
    }
    return answer;
}

namespace testing {

ExecControl::ExecControl() { state().reset(true); }

// No nesting check: with two controls alive, destroying either one stops recording for both.
ExecControl::~ExecControl() { state().reset(false); }

void ExecControl::answer(ApplicationReturnType value) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().answer = value;
}

void ExecControl::throwOnReport(const std::string& what) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().throwText = what;
}

std::vector<ApplicationState> ExecControl::reports() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().reports;
}

// Atomic read, no lock needed.
int ExecControl::liveClients() const { return state().liveClients.load(); }

}  // namespace testing
}  // namespace exec
}  // namespace ara
