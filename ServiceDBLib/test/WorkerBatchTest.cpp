// Work for the worker that nobody waits for: pieces posted from other
// threads run on the worker in order, many in one message; a long batch
// lets the worker's other messages go first; every piece is called exactly
// once, with false when it will never run (queue closed, batch closed); a
// batch open again runs what is posted from then on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Thread.h>

#include "CaptureChannel.h"
#include "Nubo/Util/DataMessageBase.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerBatch.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using ac::com::runtime::testing::Latch;
using Nubo::Util::DataMessageBase;
using Nubo::Util::MessageSync;
using Nubo::Util::WorkerBatch;

/// What the pieces (and other messages) did, in order: their names, with
/// "!" for a piece told it will never run, and whether each ran on the
/// worker.
class Record {
public:
    explicit Record(const MessageSync& sync) : m_sync(sync) {}

    WorkerBatch::Work piece(const std::string& name) {
        return [this, name](bool runs) { note(runs ? name : name + "!"); };
    }
    void note(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        if (Poco::Thread::currentTid() != m_sync.getWorkerTID()) m_offWorker.push_back(entry);
        m_changed.notify_all();
    }
    /// Waits until `count` entries are there; false after 5 s.
    bool reaches(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entries.size() >= count; });
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<std::string> offWorker() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_offWorker;
    }

private:
    const MessageSync& m_sync;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    std::vector<std::string> m_offWorker;
};

/// A message of the worker's own: it notes itself when it runs, after
/// holding the worker until `letGo` when that is given.
class Marker : public DataMessageBase {
public:
    Marker(Record& record, std::string name, Latch* held = nullptr, Latch* letGo = nullptr)
        : m_record(record), m_name(std::move(name)), m_held(held), m_letGo(letGo) {}
    void processData() override {
        if (m_letGo != nullptr) {
            m_held->open();
            m_letGo->wait(std::chrono::seconds(10));
        }
        m_record.note(m_name);
    }

private:
    Record& m_record;
    const std::string m_name;
    Latch* const m_held;
    Latch* const m_letGo;
};

class WorkerBatchTest : public ::testing::Test {
protected:
    WorkerBatchTest() { sync.start(); }
    ~WorkerBatchTest() override { letGo.open(); }

    /// A piece that holds the worker until `letGo` (after opening `held`),
    /// or, with `forAtLeast`, also until that long after it began.
    WorkerBatch::Work holding(const std::string& name,
                              std::chrono::milliseconds forAtLeast = std::chrono::milliseconds(0)) {
        return [this, name, forAtLeast](bool runs) {
            const auto begun = std::chrono::steady_clock::now();
            held.open();
            letGo.wait(std::chrono::seconds(10));
            // Runs on past the batch's slice: what it measures is this
            // piece's own time.
            while (std::chrono::steady_clock::now() - begun < forAtLeast) {
            }
            record.note(runs ? name : name + "!");
        };
    }

    testing_support::ScopedCapture capture;
    MessageSync sync;
    Record record{sync};
    std::shared_ptr<WorkerBatch> batch = WorkerBatch::create(sync, Nubo::Util::MESSAGE_PRIO_DEFAULT);
    Latch held;
    Latch letGo;
};

TEST_F(WorkerBatchTest, PiecesRunOnTheWorkerInOrderManyInOneMessage) {
    const std::uint64_t messages = sync.changeCount();
    ASSERT_TRUE(sync.enqueueDataMessage(Poco::AutoPtr<DataMessageBase>(new Marker(record, "held", &held, &letGo)),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(held.wait());
    const int pieces = 20;
    for (int i = 0; i < pieces; ++i) batch->post(record.piece("p" + std::to_string(i)));
    letGo.open();
    ASSERT_TRUE(record.reaches(pieces + 1));
    const std::vector<std::string> entries = record.entries();
    EXPECT_EQ(entries.front(), "held");
    for (int i = 0; i < pieces; ++i) EXPECT_EQ(entries[i + 1], "p" + std::to_string(i));
    EXPECT_TRUE(record.offWorker().empty());
    // The holding message, and one for all the pieces.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sync.changeCount() < messages + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sync.changeCount(), messages + 2);
}

TEST_F(WorkerBatchTest, ALongBatchLetsMessagesQueuedMeanwhileGoFirst) {
    batch->post(holding("long", WorkerBatch::SLICE + std::chrono::milliseconds(5)));
    ASSERT_TRUE(held.wait());
    batch->post(record.piece("next"));
    ASSERT_TRUE(sync.enqueueDataMessage(Poco::AutoPtr<DataMessageBase>(new Marker(record, "other")),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    letGo.open();
    ASSERT_TRUE(record.reaches(3));
    EXPECT_EQ(record.entries(), (std::vector<std::string>{"long", "other", "next"}));
}

TEST_F(WorkerBatchTest, APiecePostedAfterATurnThatRanOutOfTimeOnItsLastPieceRuns) {
    // The turn's one piece outlasts the slice: the turn ends with nothing
    // left, and a later post must queue a new message.
    batch->post(holding("long", WorkerBatch::SLICE + std::chrono::milliseconds(5)));
    ASSERT_TRUE(held.wait());
    // Queued behind the turn: once it has run, the turn has ended.
    ASSERT_TRUE(sync.enqueueDataMessage(Poco::AutoPtr<DataMessageBase>(new Marker(record, "turn ended")),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    letGo.open();
    ASSERT_TRUE(record.reaches(2));
    batch->post(record.piece("later"));
    ASSERT_TRUE(record.reaches(3));
    EXPECT_EQ(record.entries(), (std::vector<std::string>{"long", "turn ended", "later"}));
}

TEST_F(WorkerBatchTest, EveryPieceIsCalledOnceWithFalseWhenItWillNeverRun) {
    // Queued when the hand-over stops; posted after it stopped, to a batch
    // of its own and to the batch whose turn runs; posted to a closed batch
    // (after a new start).
    batch->post(holding("running"));
    ASSERT_TRUE(held.wait());
    std::shared_ptr<WorkerBatch> queued = WorkerBatch::create(sync, Nubo::Util::MESSAGE_PRIO_DEFAULT);
    queued->post(record.piece("queued"));
    sync.stop();
    std::shared_ptr<WorkerBatch> late = WorkerBatch::create(sync, Nubo::Util::MESSAGE_PRIO_DEFAULT);
    late->post(record.piece("after stop"));
    batch->post(record.piece("behind the running one"));
    letGo.open();
    ASSERT_TRUE(record.reaches(4));
    sync.start();
    batch->close();
    batch->post(record.piece("closed"));
    ASSERT_TRUE(record.reaches(5));
    // A piece that throws is logged; the next still runs.
    queued->post([](bool) { throw std::runtime_error("piece failed"); });
    queued->post(record.piece("after failure"));
    ASSERT_TRUE(record.reaches(6));
    std::vector<std::string> entries = record.entries();
    EXPECT_EQ(entries, (std::vector<std::string>{"after stop!", "running", "behind the running one!", "queued!",
                                                 "closed!", "after failure"}));
    EXPECT_GE(capture->count("WorkerBatch: work failed: piece failed"), 1u);
}

TEST_F(WorkerBatchTest, OpenAgainItRunsOnlyWhatIsPostedFromThenOn) {
    // A piece posted before the close is still queued when the batch opens
    // again: it never runs.
    ASSERT_TRUE(sync.enqueueDataMessage(Poco::AutoPtr<DataMessageBase>(new Marker(record, "held", &held, &letGo)),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(held.wait());
    batch->post(record.piece("before close"));
    batch->close();
    batch->post(record.piece("closed"));
    batch->open();
    batch->post(record.piece("opened"));
    letGo.open();
    ASSERT_TRUE(record.reaches(4));
    EXPECT_EQ(record.entries(), (std::vector<std::string>{"closed!", "held", "before close!", "opened"}));
    EXPECT_EQ(record.offWorker(), std::vector<std::string>{"closed!"});
}

TEST_F(WorkerBatchTest, CloseReturnsOnceNoPieceRuns) {
    // What the pieces use may go once it has returned.
    batch->post(holding("running"));
    ASSERT_TRUE(held.wait());
    auto closing = std::async(std::launch::async, [&] { batch->close(); });
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    letGo.open();
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(record.reaches(1));
    // From within a piece it returns at once.
    std::shared_ptr<WorkerBatch> other = WorkerBatch::create(sync, Nubo::Util::MESSAGE_PRIO_DEFAULT);
    other->post([&](bool) {
        other->close();
        record.note("closed itself");
    });
    ASSERT_TRUE(record.reaches(2));
}

}  // namespace
