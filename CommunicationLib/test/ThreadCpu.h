#pragma once
// The CPU time the threads of this process use while a test waits, window by
// window, and how much of it a thread used beyond its busiest stretch.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace net_testing {

/// The CPU time one thread used in each of consecutive windows.
using WindowCpu = std::vector<std::chrono::microseconds>;

/// CPU time in nanoseconds each thread of this process but the calling one
/// has used so far, by thread id. The calling thread is the test's own: it
/// only sleeps between two of these scans, but the scans themselves may be
/// charged with the sanitizer's memory recycling (seen: 70 ms of unmapping
/// in one scan).
inline std::map<std::string, std::uint64_t> cpuByOtherThread() {
    const std::string self = std::to_string(::gettid());
    std::map<std::string, std::uint64_t> used;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        if (tid == self) continue;
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (in >> ns) used[tid] = ns;
    }
    return used;
}

/// While the calling thread sleeps through `windows` windows of `window`:
/// the CPU time each other thread used in each of them, by thread id. A
/// window in which a thread was not seen at both ends counts as unused.
inline std::map<std::string, WindowCpu> cpuOfOtherThreadsByWindow(std::size_t windows,
                                                                 std::chrono::milliseconds window) {
    std::map<std::string, WindowCpu> used;
    auto before = cpuByOtherThread();
    for (std::size_t i = 0; i < windows; ++i) {
        std::this_thread::sleep_for(window);
        const auto after = cpuByOtherThread();
        for (const auto& thread : after) {
            const auto earlier = before.find(thread.first);
            if (earlier == before.end()) continue;
            WindowCpu& series = used[thread.first];
            series.resize(windows);
            series[i] = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::nanoseconds(thread.second - earlier->second));
        }
        before = after;
    }
    return used;
}

/// The CPU time a thread used in all its windows but the `stretch` adjacent
/// ones in which it used the most. Whatever the system charges a thread with
/// in one short stretch falls out; a thread that works all the time, or in
/// bursts that recur within the windows, keeps most of its time.
inline std::chrono::microseconds cpuBeyondBusiestStretch(const WindowCpu& windows, std::size_t stretch) {
    if (windows.size() <= stretch) return std::chrono::microseconds(0);
    const auto total = std::accumulate(windows.begin(), windows.end(), std::chrono::microseconds(0));
    std::chrono::microseconds busiest(0);
    for (std::size_t first = 0; first + stretch <= windows.size(); ++first) {
        busiest = std::max(busiest, std::accumulate(windows.begin() + first, windows.begin() + first + stretch,
                                                    std::chrono::microseconds(0)));
    }
    return total - busiest;
}

}  // namespace net_testing
