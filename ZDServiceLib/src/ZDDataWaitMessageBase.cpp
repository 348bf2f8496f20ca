/*
 * The worker-side halves of the hand-over. `runWork` keeps any exception from the work out of
 * `processData`, so the sender's wake-up that follows it always runs. `awaitCollection` puts a
 * bound on how long the worker waits for `getResult`.
 */
#include "ZDService/ZDDataWaitMessageBase.h"

#include <exception>
#include <string>
#include <system_error>

#include <Poco/Exception.h>

#include "ZDLog.h"

namespace Nubo {
namespace ZDService {
namespace detail {

void runWork(const std::function<void()>& work) {
    // The sender waits without a time limit: whatever the work throws, it
    // must still be woken, with the failure result.
    try {
        work();
    } catch (const Poco::Exception& e) {
        // Priority 3 is Poco's error level. `m_result` keeps its failure value because the
        // assignment in `processData` is skipped when the work throws.
        ZD_LOG(3, "processData(): work failed: " + e.displayText());
    } catch (const std::exception& e) {
        ZD_LOG(3, std::string("processData(): work failed: ") + e.what());
    } catch (...) {
        ZD_LOG(3, "processData(): work failed: unknown exception");
    }
}

void awaitCollection(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const bool& collected,
                     const ResultCollectionWait& wait) {
    bool lastStepRan = false;
    // `collected` is checked before each step, and with the defaults the wait lasts at most about
    // 100 × 100 ms = 10 s. When `steps` is 0 or less, no step runs.
    for (int step = 0; step < wait.steps && !collected; ++step) {
        lastStepRan = step + 1 == wait.steps;
        try {
            const auto deadline = std::chrono::steady_clock::now() + wait.step;
            // The predicate guards against spurious wake-ups. Each step that times out logs at
            // warning level, so a result that is never collected gives `steps` warnings.
            if (!changed.wait_until(lock, deadline, [&collected] { return collected; })) {
                ZD_LOG(4, "processData(): Timeout of getResult() detected");
            }
        } catch (const std::system_error& e) {
            // A `system_error` thrown by the wait is logged, and the loop goes on with the next
            // step.
            ZD_LOG(3, std::string("Error during wait_for request: ") + e.what());
        }
    }
    if (!collected || lastStepRan) ZD_LOG(4, "processData(): finish method without a call to getResult()");
}

}  // namespace detail
}  // namespace ZDService
}  // namespace Nubo
