#include "hora/SignalRelay.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace hora {
namespace {

// Signal numbers are positive, so 0 can mark the end of the stream.
constexpr int kStopMarker = 0;

void setFlags(int fd, int statusFlags) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) == -1 ||
        (statusFlags != 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | statusFlags) == -1)) {
        throw std::system_error(errno, std::generic_category(), "signal relay: fcntl");
    }
}

}  // namespace

SignalRelay& SignalRelay::instance() {
    static SignalRelay relay;
    return relay;
}

SignalRelay::~SignalRelay() { stop(); }

void SignalRelay::start(Handler handler, const std::vector<int>& receivedSignals) {
    if (readFd_.load() == -1) {
        int fds[2];
        if (::pipe(fds) == -1) {
            throw std::system_error(errno, std::generic_category(), "signal relay: pipe");
        }
        // Only the writing side is non-blocking: a handler must never wait,
        // while the reader sleeps in read() until something arrives.
        setFlags(fds[0], 0);
        setFlags(fds[1], O_NONBLOCK);
        readFd_.store(fds[0]);
        writeFd_.store(fds[1]);
    }
    handler_ = std::move(handler);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int signal : receivedSignals) sigaddset(&unblocked, signal);
    reader_ = std::thread([this, unblocked] {
        pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
        readLoop();
    });
}

void SignalRelay::notify(int signal) noexcept {
    const int savedErrno = errno;
    const int fd = writeFd_.load();
    if (fd != -1 && signal != kStopMarker) {
        // A write of at most PIPE_BUF bytes is atomic, so numbers from
        // concurrent handlers never interleave.
        (void)!::write(fd, &signal, sizeof(signal));
    }
    errno = savedErrno;
}

void SignalRelay::stop() {
    if (!reader_.joinable()) {
        return;
    }
    const int marker = kStopMarker;
    const int fd = writeFd_.load();
    // The reader keeps draining, so a full pipe frees up; wait for room
    // instead of dropping the marker.
    while (::write(fd, &marker, sizeof(marker)) == -1 && (errno == EAGAIN || errno == EINTR)) {
        std::this_thread::yield();
    }
    reader_.join();
}

void SignalRelay::readLoop() {
    const int fd = readFd_.load();
    for (;;) {
        // Waiting in poll rather than in read lets runtimes that defer
        // signal handlers to blocking calls (thread sanitizer) run the
        // handler while this thread waits.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) == -1) {
            if (errno == EINTR) continue;
            return;
        }
        int signal = kStopMarker;
        const ssize_t n = ::read(fd, &signal, sizeof(signal));
        if (n == -1 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof(signal)) || signal == kStopMarker) {
            return;
        }
        try {
            handler_(signal);
        } catch (...) {
            // A failed hand-over must not end the relay: later signals,
            // SIGTERM among them, still have to arrive.
        }
    }
}

}  // namespace hora
