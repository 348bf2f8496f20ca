#pragma once
// Work for the service database's worker thread that nobody waits for,
// gathered so that many pieces handed over at once cost the worker one
// message, not one each.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace Util {

/// Pieces of work are posted from any thread and run on the worker of
/// `sync`, in the order posted. While a message of the batch is queued at
/// the worker, posting only appends to it. A message runs pieces for at
/// most one slice of time and then queues itself again behind whatever was
/// queued meanwhile, so that a long batch does not hold up the worker's
/// other messages (requests, changes).
///
/// Each piece is called exactly once: with true on the worker, or with
/// false in place of that when it will never run there (the hand-over
/// stopped, or `close` was called after it was posted). A piece that throws
/// is logged; the others still run.
///
/// Threading: any thread. The mutex guards the list of pieces and what
/// runs; no piece is called, and none destroyed, while it is held.
class WorkerBatch : public std::enable_shared_from_this<WorkerBatch> {
public:
    using Work = std::function<void(bool runs)>;
    /// How long one message runs pieces before it lets others go first.
    static constexpr std::chrono::milliseconds SLICE{10};

    /// Queued at `priority` on `sync`'s worker, which must outlive every
    /// message of the batch (the hand-over's stop drops the queued ones).
    static std::shared_ptr<WorkerBatch> create(MessageSync& sync, MESSAGE_PRIO priority);

    /// Hands `work` to the worker without waiting for it.
    void post(Work work);
    /// From now on pieces are called with false, also those already posted;
    /// returns once no piece runs (at once when called from a piece), so
    /// that what the pieces use may go.
    void close();
    /// Pieces posted from now on run again; those posted before the last
    /// `close` are still called with false. Open at creation.
    void open();

private:
    class Message;

    WorkerBatch(MessageSync& sync, MESSAGE_PRIO priority);

    /// Queues a message; when the queue refuses it, every piece is called
    /// with false.
    void queueMessage();
    /// Runs pieces for one slice (with false once `stopped`); true when more
    /// are left.
    bool runSlice(const std::atomic<bool>& stopped);
    /// Calls every piece with false.
    void dropAll();
    static void call(Work& work, bool runs);

    MessageSync& m_sync;
    const MESSAGE_PRIO m_priority;
    std::mutex m_mutex;
    std::deque<Work> m_pending;
    /// A message is queued or running: posting need not queue another.
    bool m_queued = false;
    bool m_closed = false;
    /// How many pieces at the front of `m_pending` were posted before the
    /// last `close`: they are called with false even once the batch is open
    /// again.
    std::size_t m_refused = 0;
    /// The thread that runs a piece with true, while it does.
    std::thread::id m_runner;
    std::condition_variable m_pieceEnded;
};

}  // namespace Util
}  // namespace Nubo
