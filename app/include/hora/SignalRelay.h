#pragma once
// Carries process signals out of the signal handler to an ordinary thread.

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace hora {

/// A self-pipe with one reader thread. The signal handler only writes the
/// signal number into the pipe (`notify`, async-signal-safe); the reader
/// thread takes the numbers out in arrival order and hands each to the
/// handler given to `start`, where logging, allocation and locks are safe.
///
/// Threading: `start` and `stop` on the main thread; `notify` from any thread
/// or signal handler. The handler runs on the relay's own thread.
class SignalRelay {
public:
    using Handler = std::function<void(int signal)>;

    /// The relay of the process; the plain C signal handler reaches it here.
    static SignalRelay& instance();

    SignalRelay() = default;
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    /// Creates the pipe (once) and starts the reader thread, which unblocks
    /// `receivedSignals` for itself: a process that blocks them in every other
    /// thread has them delivered to the reader, whose handler then never
    /// interrupts module code. Throws std::system_error when the pipe cannot
    /// be created. Must not be called while the reader runs.
    void start(Handler handler, const std::vector<int>& receivedSignals = {});

    /// Hands `signal` to the reader. Never blocks: when the pipe is full or the
    /// relay was never started the signal is dropped. Async-signal-safe;
    /// errno is preserved.
    void notify(int signal) noexcept;

    /// Lets the reader hand over every signal already in the pipe, then ends
    /// and joins it. Signals notified afterwards stay unread. Idempotent.
    void stop();

private:
    void readLoop();

    // Written once by `start` before the handler can see them; read lock-free
    // from signal handlers. The pipe is never closed, so a late handler never
    // writes into a recycled descriptor.
    std::atomic<int> readFd_{-1};
    std::atomic<int> writeFd_{-1};
    Handler handler_;
    std::thread reader_;
};

}  // namespace hora
