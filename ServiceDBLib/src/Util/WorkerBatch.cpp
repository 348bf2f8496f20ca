/*
 * Runs posted pieces of work on the MessageSync worker in batches. post appends to a queue under
 * m_mutex and, when no message is outstanding, queues one Message. Each Message runs pieces for up
 * to SLICE and queues a follow-up while pieces remain. A piece is called with true when it runs,
 * or with false when it is refused, dropped or posted after close. close marks the batch closed,
 * refuses what was pending at that moment, and waits until no piece runs on another thread. open
 * lets later posts run again.
 */
#include "Nubo/Util/WorkerBatch.h"

#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "JSONDataCache/DBData/DBLog.h"

namespace Nubo {
namespace Util {

/// One turn of the batch on the worker. A message that never ran (the queue
/// closed first) or whose run broke off leaves no piece behind: the pieces
/// left are called with false, and the next post queues a new message.
class WorkerBatch::Message : public DataMessageBase {
public:
    // Holds the batch by shared_ptr, so the batch stays alive while the message sits in the queue.
    explicit Message(std::shared_ptr<WorkerBatch> batch) : m_batch(std::move(batch)) {}

    void processData() override {
        // runSlice returns true when pieces remain, and a new message is queued for them. m_done
        // then marks that this turn ran, so destroyData drops nothing.
        if (m_batch->runSlice(m_stopped)) m_batch->queueMessage();
        m_done = true;
    }
    void destroyData() override {
        if (!m_done) m_batch->dropAll();
    }
    /// The hand-over stops: no further piece of this turn runs.
    void releaseSender(bool) override { m_stopped = true; }

protected:
    ~Message() override = default;

private:
    const std::shared_ptr<WorkerBatch> m_batch;
    bool m_done = false;
    // Read by runSlice before each piece. Once it is set, every piece still taken in this turn is
    // called with false.
    std::atomic<bool> m_stopped{false};
};

// Puts the batch in a shared_ptr, which shared_from_this in queueMessage requires.
std::shared_ptr<WorkerBatch> WorkerBatch::create(MessageSync& sync, MESSAGE_PRIO priority) {
    return std::shared_ptr<WorkerBatch>(new WorkerBatch(sync, priority));
}

WorkerBatch::WorkerBatch(MessageSync& sync, MESSAGE_PRIO priority) : m_sync(sync), m_priority(priority) {}

void WorkerBatch::post(Work work) {
    bool closed = false;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closed = m_closed;
        if (!closed) {
            m_pending.push_back(std::move(work));
            queue = !m_queued;
            m_queued = true;
        }
    }
    // After close, the piece is called at once with false on the posting thread, outside the lock.
    if (closed) {
        call(work, false);
    } else if (queue) {
        queueMessage();
    }
}

void WorkerBatch::close() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    // The pieces pending at close are counted as refused. runSlice calls the next m_refused pieces
    // it takes with false, even if open is called before it reaches them, because later posts are
    // queued behind them.
    m_refused = m_pending.size();
    const std::thread::id self = std::this_thread::get_id();
    // Waits until no piece is running, or until the running piece is on this thread. A piece that
    // calls close therefore returns at once instead of waiting on itself.
    m_pieceEnded.wait(lock, [&] { return m_runner == std::thread::id() || m_runner == self; });
}

void WorkerBatch::open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
}

// If the message cannot be queued, whether enqueue refuses or throws, every pending piece is
// called with false so none is left waiting.
void WorkerBatch::queueMessage() {
    bool queued = false;
    try {
        queued = m_sync.enqueueDataMessage(Poco::AutoPtr<DataMessageBase>(new Message(shared_from_this())), m_priority);
    } catch (const std::exception& e) {
        try {
            DB_LOG_ERROR(std::string("WorkerBatch: could not queue a message: ") + e.what());
        } catch (...) {
            // Nothing more to tell: the pieces are dropped below.
        }
    }
    if (!queued) dropAll();
}

bool WorkerBatch::runSlice(const std::atomic<bool>& stopped) {
    // Takes at least one piece before checking the deadline, so each turn makes progress even when
    // SLICE has already passed.
    const auto end = std::chrono::steady_clock::now() + SLICE;
    while (true) {
        Work work;
        bool runs = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending.empty()) {
                m_queued = false;
                return false;
            }
            work = std::move(m_pending.front());
            m_pending.pop_front();
            const bool refused = m_refused > 0;
            if (refused) --m_refused;
            // A refused or stopped piece is still removed and called, with false. m_runner is set
            // only for pieces that really run, and close waits on exactly that.
            runs = !m_closed && !refused && !stopped;
            if (runs) m_runner = std::this_thread::get_id();
        }
        call(work, runs);
        if (runs) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_runner = std::thread::id();
            }
            m_pieceEnded.notify_all();
        }
        if (std::chrono::steady_clock::now() >= end) break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remaining pieces keep m_queued true, because the caller's queueMessage takes the place of
    // the message that post skipped.
    if (!m_pending.empty()) return true;
    m_queued = false;
    return false;
}

void WorkerBatch::dropAll() {
    std::deque<Work> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swaps the queue out under the lock and calls the pieces after releasing it, so a piece
        // may post again without deadlock. The refused count and queued flag reset with the
        // emptied queue.
        dropped.swap(m_pending);
        m_refused = 0;
        m_queued = false;
    }
    for (Work& work : dropped) call(work, false);
}

void WorkerBatch::call(Work& work, bool runs) {
    // Catches everything a piece throws, so one failing piece neither ends the slice nor escapes
    // into the worker.
    try {
        work(runs);
    } catch (const std::exception& e) {
        try {
            DB_LOG_ERROR(std::string("WorkerBatch: work failed: ") + e.what());
        } catch (...) {
            // The failure is the piece's own; the others still run.
        }
    } catch (...) {
        try {
            DB_LOG_ERROR("WorkerBatch: work failed: unknown exception");
        } catch (...) {
            // As above.
        }
    }
}

}  // namespace Util
}  // namespace Nubo
