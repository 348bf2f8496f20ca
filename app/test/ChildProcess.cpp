/*
 * Starts an executable with posix_spawn in a merged environment and sends its stdout and stderr
 * into one pipe, whose bytes a reader thread splits into lines under the mutex. Calls from the
 * test thread wait on the condition variable for matching lines or for the end of output, and
 * waitExit then reaps the child with waitpid. The destructor kills and reaps a child that waitExit
 * has not reaped, then joins the reader. The pipe reports end of file only after every copy of its
 * write end is closed, so the parent drops its copy right after spawning and the end of output
 * tracks the child's end.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

// The test's own environment, which is the base the child's environment is merged onto.
extern char** environ;

namespace hora {
namespace testing {

namespace {

// Where the collecting pipe stays open in a child that starts without a
// standard stream.
constexpr int kOutputWatchFd = 3;

bool contains(const std::vector<int>& values, int value) {
    for (const int v : values) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::map<std::string, std::string>& environment,
                           const StartOptions& options) {
    // Built in two passes: the test's variables first, then `environment` overwriting any equal
    // keys. The map keeps each key once, so envp never repeats a variable.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // Entries without '=' are skipped.
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& item : environment) merged[item.first] = item.second;
    // Every child serves its NuBo services on a port of its own, so that
    // children of tests running at the same time do not compete for one;
    // its service registry is a port nothing listens on.
    merged.emplace("HORA_NUBO_PORT", std::to_string(freeLoopbackPort()));
    // emplace does not overwrite, so a port that is already set, from `environment` or the test's
    // environment, is kept; only absent keys get a fresh port.
    merged.emplace("HORA_NUBO_REGISTRY_PORT", std::to_string(freeLoopbackPort()));
    std::vector<std::string> envText;
    for (const auto& item : merged) envText.push_back(item.first + "=" + item.second);
    std::vector<char*> envp;
    // envp points into the strings of envText, which is not changed after this, so the pointers
    // stay valid through posix_spawn.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    int fds[2];
    // Both ends are close-on-exec, so the child keeps the pipe only through the dup2 actions
    // below, whose copies do not carry the flag; the original numbers close at exec.
    if (::pipe2(fds, O_CLOEXEC) == -1) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (!contains(options.closedStreams, stream)) posix_spawn_file_actions_adddup2(&actions, fds[1], stream);
    }
    if (!options.closedStreams.empty()) {
        // Copied to 3 before the closes run, so a child without stdout and stderr still holds the
        // write end. Example: closedStreams {0, 2} sends stdout and 3 to the pipe and closes 0 and
        // 2.
        posix_spawn_file_actions_adddup2(&actions, fds[1], kOutputWatchFd);
        for (const int stream : options.closedStreams) posix_spawn_file_actions_addclose(&actions, stream);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!options.blockedSignals.empty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blockedSignals) sigaddset(&blocked, signal);
        posix_spawnattr_setsigmask(&attributes, &blocked);
        // The mask only takes effect with this flag; without blocked signals the child inherits
        // the spawning thread's mask.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    std::string program = path;
    // argv needs a non-const char*, hence the copy; argv[0] is the path.
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns an error number instead of setting errno, hence strerror(rc).
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    }
    // The reader starts only after a successful spawn and owns the read end, which it closes at
    // end of file.
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

ChildProcess::~ChildProcess() {
    // kill before waitpid so that the wait returns and no zombie remains; the join comes after,
    // because the dead child's end of output lets the reader finish.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
}

void ChildProcess::sendSignal(int signal) { ::kill(pid_, signal); }

// A read can end in the middle of a line, so `pending` keeps the tail until its newline arrives:
// reads "ab\ncd" then "e\n" give "ab" and then "cde". At end of file, or on a read error other
// than EINTR, an unterminated tail still becomes a line.
void ChildProcess::readLoop(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        std::lock_guard<std::mutex> lock(mutex_);
        while ((newline = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    closed_ = true;
    changed_.notify_all();
}

bool ChildProcess::waitFor(const std::string& fragment, std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also stops on closed_, so a child that ended without the text does not use up
    // the timeout. The count is taken again afterwards, so both a timeout and an early close give
    // false; count 0 gives true at once.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return countLocked(fragment) >= count || closed_; });
    return countLocked(fragment) >= count;
}

std::size_t ChildProcess::countLocked(const std::string& fragment) const {
    std::size_t found = 0;
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) ++found;
    }
    return found;
}

std::optional<int> ChildProcess::waitExit(int timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_; })) {
            return std::nullopt;
        }
    }
    // The output is closed, so the child is ending; reaping does not block long.
    int status = 0;
    // On failure reaped_ stays false and the destructor still kills and reaps. Example: a child
    // ended by SIGTERM (15) gives 143.
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::size_t ChildProcess::count(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(fragment);
}

long ChildProcess::find(const std::string& fragment, long from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative `from` starts at 0.
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(lines_.size()); ++i) {
        if (lines_[static_cast<std::size_t>(i)].find(fragment) != std::string::npos) return i;
    }
    return -1;
}

std::string ChildProcess::dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
}

}  // namespace testing
}  // namespace hora
