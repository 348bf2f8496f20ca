#pragma once
// Repeats an operation that may fail transiently, pausing between tries.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "zd/RetryFailedException.h"

namespace zd {

/// Threading: stateless; any thread. `retry` blocks its caller during the
/// pauses (a lock held by the caller stays held).
class RetryPolicy {
public:
    /// Calls `operation` up to `tries` times and returns the result of the
    /// first call that does not throw an `ExceptionType`. After a failure it
    /// pauses `delayMs` (doubled after every failure when `doubleDelay`);
    /// there is no pause after the last try. Exceptions of other types leave
    /// at once. The last failure becomes a RetryFailedException:
    /// "Operation failed after <tries> unsuccessful retries.\n<what()>".
    /// With `tries` 0 nothing is called and the text "illegal exit of for
    /// loop" is thrown as a `const char*`.
    template <typename ExceptionType, typename Result>
    static Result retry(std::function<Result()> operation, unsigned char tries, unsigned int delayMs,
                        bool doubleDelay) {
        std::uint32_t pauseMs = delayMs;
        for (unsigned int attempt = 1; attempt <= tries; ++attempt) {
            try {
                return operation();
            } catch (const ExceptionType& failure) {
                if (attempt == tries) {
                    throw RetryFailedException("Operation failed after " + std::to_string(tries) +
                                               " unsuccessful retries.\n" + failure.what());
                }
            }
            if (pauseMs != 0) {
                // sleep_for resumes after signal interruptions until the whole pause has passed.
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            if (doubleDelay) pauseMs *= 2U;
        }
        throw "illegal exit of for loop";
    }
};

}  // namespace zd
