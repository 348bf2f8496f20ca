#pragma once
// Runs an executable as a child process and collects its stderr lines.

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPort.h"

namespace hora {
namespace testing {

/// How the child starts beyond its environment.
struct StartOptions {
    /// Standard streams (0, 1, 2) the child starts without.
    std::vector<int> closedStreams;
    /// Signals blocked in the child when it starts; sent ones stay pending
    /// until the child unblocks them.
    std::vector<int> blockedSignals;
};

/// Threading: the test thread uses the object; one internal thread reads the
/// child's stderr until end of file. All waits are bounded.
class ChildProcess {
public:
    /// Starts `path` without arguments; `environment` entries are added to (or
    /// replace those of) the test's own environment. Stdout and stderr both go
    /// to the collected lines unless closed; the child always holds the
    /// collecting pipe open (on descriptor 3 when a stream is closed), so the
    /// end of its output marks its end.
    ChildProcess(const std::string& path, const std::map<std::string, std::string>& environment,
                 const StartOptions& options = {});
    /// Kills a child that is still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void sendSignal(int signal);
    pid_t pid() const { return pid_; }

    /// Waits until `count` lines contain `fragment`.
    bool waitFor(const std::string& fragment, std::size_t count = 1, int timeoutMs = 20000);

    /// Waits until the child closed its output and reaps it: the exit code,
    /// or 128 + the signal that ended it; nullopt when it did not end in time.
    std::optional<int> waitExit(int timeoutMs = 20000);

    std::vector<std::string> lines() const;
    /// Lines that contain `fragment`.
    std::size_t count(const std::string& fragment) const;
    /// Index of the first line at or after `from` that contains `fragment`, or -1.
    long find(const std::string& fragment, long from = 0) const;
    /// All lines, for failure messages.
    std::string dump() const;

private:
    void readLoop(int fd);
    std::size_t countLocked(const std::string& fragment) const;

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

}  // namespace testing
}  // namespace hora
