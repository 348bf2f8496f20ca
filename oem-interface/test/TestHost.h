#pragma once
// A host double for tests: C callbacks that record what the dispatcher
// hands them. The context pointer of every callback is a TestHost.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OEMInterface/OEMDispatcher.h"
#include "ac/com/runtime/testing_sync.h"

namespace testing_support {

struct TestHost {
    std::mutex mutex;
    std::vector<std::pair<_tag_nubo_log_levels, std::string>> logs;
    std::vector<std::string> calls;

    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> callsSeen() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<std::pair<_tag_nubo_log_levels, std::string>> logsSeen() {
        std::lock_guard<std::mutex> lock(mutex);
        return logs;
    }
    /// Texts of the delivered log records that contain `part`.
    std::size_t logCount(const std::string& part) {
        std::size_t n = 0;
        for (const auto& l : logsSeen()) n += l.second.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    /// Queues a marker text and waits until it arrives: every text queued
    /// before it has then been delivered.
    bool flush(OEMInterface::OEMDispatcher& dispatcher) {
        static int counter = 0;
        const std::string marker = "flush-marker-" + std::to_string(++counter);
        dispatcher.callLogMessage(NUBO_LOG_TRACE, marker.c_str());
        return ac::com::runtime::testing::eventually([&] { return logCount(marker) == 1; });
    }
};

extern "C" inline void hostLog(const void* context, unsigned int, _tag_nubo_log_levels level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    auto* host = static_cast<TestHost*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(host->mutex);
    host->logs.emplace_back(level, text);
}

inline const void* logCallback() { return reinterpret_cast<const void*>(&hostLog); }

}  // namespace testing_support
