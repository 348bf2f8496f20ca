#pragma once
// Measures elapsed microseconds for timing log records.

#include <chrono>
#include <cstdint>

namespace zd {

/// Threading: one thread at a time.
class TimeMonitor {
public:
    /// Takes the current wall-clock time as the start.
    void start();
    /// Microseconds since `start`.
    std::int64_t elapsed() const;

private:
    std::chrono::system_clock::time_point start_ = std::chrono::system_clock::now();
};

}  // namespace zd
