// The compound channel with many writers at once: every record passes every
// member once, members are never entered by two threads at a time, a
// writer's records arrive in its order and before its `log` returns, and
// members added or removed while others log get exactly the records after
// the change; and no holder of the lock passes more than two batches.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>
#include <gtest/gtest.h>

#include "Logging/CompoundLogChannel.h"

namespace {

/// A record's text is "<writer> <number>"; the main thread is writer -1.
Poco::Message record(int writer, int number) {
    return Poco::Message("test", std::to_string(writer) + " " + std::to_string(number),
                         Poco::Message::PRIO_INFORMATION);
}

/// Checks what the compound channel promises its members: it notes when two
/// threads are inside `log` at once, when a writer's records come out of
/// order, and when a record comes after the test closed it (it was removed).
class CheckingChannel : public Poco::Channel {
public:
    explicit CheckingChannel(int writers) : m_next(static_cast<std::size_t>(writers)) {
        for (auto& n : m_next) n = NONE_YET;
    }

    void log(const Poco::Message& msg) override {
        if (m_inside.fetch_add(1) != 0) m_overlapped = true;
        if (m_closed) m_afterClose = true;
        int writer = 0, number = 0;
        if (std::sscanf(msg.getText().c_str(), "%d %d", &writer, &number) == 2 && writer >= 0) {
            std::atomic<int>& next = m_next.at(static_cast<std::size_t>(writer));
            if (next.load() != NONE_YET && next.load() != number) m_outOfOrder = true;
            next.store(number + 1);
        }
        m_total.fetch_add(1);
        m_inside.fetch_sub(1);
    }

    /// The number of `writer`'s last record that arrived, plus one.
    int received(int writer) const {
        const int next = m_next.at(static_cast<std::size_t>(writer)).load();
        return next == NONE_YET ? 0 : next;
    }
    int total() const { return m_total.load(); }
    void close() { m_closed = true; }

    bool overlapped() const { return m_overlapped; }
    bool outOfOrder() const { return m_outOfOrder; }
    bool afterClose() const { return m_afterClose; }

private:
    /// A member added while writers log sees each writer from some record on.
    static constexpr int NONE_YET = -1;
    std::atomic<int> m_inside{0};
    std::vector<std::atomic<int>> m_next;
    std::atomic<int> m_total{0};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_overlapped{false};
    std::atomic<bool> m_outOfOrder{false};
    std::atomic<bool> m_afterClose{false};
};

/// Runs `body(writer)` on `writers` threads and joins them. A record that is
/// never passed on leaves its writer waiting for ever: then the program ends
/// with a message instead of hanging the test run.
void runWriters(int writers, const std::function<void(int)>& body) {
    std::mutex mutex;
    std::condition_variable finished;
    int running = writers;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            body(w);
            std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0) finished.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return running == 0; })) {
            std::fprintf(stderr, "writers still wait for their records after 10 s\n");
            std::abort();
        }
    }
    for (auto& t : threads) t.join();
}

struct Load {
    int writers;
    int records;  // per writer
    int members;  // checking channels in the compound
};

TEST(CompoundLogChannelThreadsTest, EveryRecordPassesEveryMemberOnceInWriterOrderBeforeLogReturns) {
    const Load loads[] = {{1, 2000, 1}, {8, 2000, 1}, {32, 300, 3}};
    for (const Load& load : loads) {
        SCOPED_TRACE(std::to_string(load.writers) + " writers, " + std::to_string(load.members) + " members");
        Poco::AutoPtr<Logging::CompoundLogChannel> compound(new Logging::CompoundLogChannel());
        std::vector<Poco::AutoPtr<CheckingChannel>> members;
        for (int m = 0; m < load.members; ++m) {
            members.emplace_back(new CheckingChannel(load.writers));
            compound->addChannel(members.back());
        }
        std::atomic<int> lateRecords{0};
        runWriters(load.writers, [&](int writer) {
            for (int i = 0; i < load.records; ++i) {
                compound->log(record(writer, i));
                for (const auto& member : members) {
                    if (member->received(writer) != i + 1) lateRecords.fetch_add(1);
                }
            }
        });
        EXPECT_EQ(lateRecords.load(), 0) << "log returned before its record had passed every member";
        for (const auto& member : members) {
            EXPECT_FALSE(member->overlapped()) << "a member was entered by two threads at once";
            EXPECT_FALSE(member->outOfOrder());
            EXPECT_EQ(member->total(), load.writers * load.records);
        }
    }
}

/// Counts, for each call of `log`, the batches its thread passed while it
/// held the lock.
class BatchCountingChannel : public Logging::CompoundLogChannel {
public:
    void log(const Poco::Message& msg) override {
        t_batches = 0;
        Logging::CompoundLogChannel::log(msg);
        int most = m_mostBatches.load();
        while (t_batches > most && !m_mostBatches.compare_exchange_weak(most, t_batches)) {
        }
    }
    int mostBatchesInOneCall() const { return m_mostBatches.load(); }

protected:
    void batchPassed() noexcept override { ++t_batches; }

private:
    static thread_local int t_batches;
    std::atomic<int> m_mostBatches{0};
};

thread_local int BatchCountingChannel::t_batches = 0;

/// A member that takes a while with every record, so that writers publish
/// new records while a holder passes a batch.
class SlowChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override {
        for (int i = 0; i < 200; ++i) m_sink.fetch_add(static_cast<int>(msg.getText().size()), std::memory_order_relaxed);
    }

private:
    std::atomic<int> m_sink{0};
};

TEST(CompoundLogChannelThreadsTest, UnderSteadyLoadAHolderPassesAtMostTwoBatchesAndEveryRecordStillPassesOnce) {
    const int writers = 8, records = 2000;
    Poco::AutoPtr<BatchCountingChannel> compound(new BatchCountingChannel());
    Poco::AutoPtr<CheckingChannel> checking(new CheckingChannel(writers));
    Poco::AutoPtr<SlowChannel> slow(new SlowChannel());
    compound->addChannel(slow);
    compound->addChannel(checking);
    std::atomic<int> lateRecords{0};
    runWriters(writers, [&](int writer) {
        for (int i = 0; i < records; ++i) {
            compound->log(record(writer, i));
            if (checking->received(writer) != i + 1) lateRecords.fetch_add(1);
        }
    });
    EXPECT_LE(compound->mostBatchesInOneCall(), 2);
    EXPECT_EQ(lateRecords.load(), 0);
    EXPECT_EQ(checking->total(), writers * records);
    EXPECT_FALSE(checking->overlapped());
    EXPECT_FALSE(checking->outOfOrder());
}

TEST(CompoundLogChannelThreadsTest, MemberAddedOrRemovedWhileOthersLogGetsNothingAfterItsRemoval) {
    const int writers = 6;
    Poco::AutoPtr<Logging::CompoundLogChannel> compound(new Logging::CompoundLogChannel());
    Poco::AutoPtr<CheckingChannel> steady(new CheckingChannel(writers));
    compound->addChannel(steady);
    std::atomic<bool> stop{false};
    std::vector<Poco::AutoPtr<CheckingChannel>> visitors;
    std::thread changer([&] {
        for (int round = 0; round < 200; ++round) {
            Poco::AutoPtr<CheckingChannel> visitor(new CheckingChannel(writers));
            compound->addChannel(visitor);
            compound->log(record(-1, round));  // written after the member was added
            const int seen = visitor->total();
            compound->removeChannel(visitor);
            visitor->close();
            if (seen < 1) ADD_FAILURE() << "a record written after addChannel returned missed the new member";
            visitors.push_back(visitor);
        }
        stop = true;
    });
    std::atomic<int> written{0};
    runWriters(writers, [&](int writer) {
        for (int i = 0; !stop; ++i) {
            compound->log(record(writer, i));
            written.fetch_add(1);
        }
    });
    changer.join();
    EXPECT_EQ(steady->total(), written.load() + 200);
    for (const auto& visitor : visitors) {
        EXPECT_FALSE(visitor->afterClose()) << "a removed member got a record after removeChannel returned";
        EXPECT_FALSE(visitor->overlapped());
        EXPECT_FALSE(visitor->outOfOrder());
    }
    EXPECT_FALSE(steady->overlapped());
    EXPECT_FALSE(steady->outOfOrder());
    ASSERT_EQ(compound->size(), 1u);
}

/// Throws for records whose text starts with "throw", after counting them.
class ThrowingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override {
        m_total.fetch_add(1);
        if (msg.getText().rfind("throw", 0) == 0) throw std::runtime_error(msg.getText());
    }
    int total() const { return m_total.load(); }

private:
    std::atomic<int> m_total{0};
};

TEST(CompoundLogChannelThreadsTest, WhatAMemberThrowsReachesTheWriterOfThatRecordOnly) {
    const int writers = 8, records = 300;
    Poco::AutoPtr<Logging::CompoundLogChannel> compound(new Logging::CompoundLogChannel());
    Poco::AutoPtr<ThrowingChannel> thrower(new ThrowingChannel());
    Poco::AutoPtr<CheckingChannel> after(new CheckingChannel(writers));
    compound->addChannel(thrower);
    compound->addChannel(after);
    std::atomic<int> caught{0}, wrong{0};
    runWriters(writers, [&](int writer) {
        for (int i = 0; i < records; ++i) {
            const bool throws = writer % 2 == 0 && i % 10 == 0;
            const std::string text = throws ? "throw " + std::to_string(writer) + " " + std::to_string(i)
                                            : std::to_string(writer) + " " + std::to_string(i);
            try {
                compound->log(Poco::Message("test", text, Poco::Message::PRIO_INFORMATION));
                if (throws) wrong.fetch_add(1);
            } catch (const std::runtime_error& e) {
                if (e.what() == text) caught.fetch_add(1);
                else wrong.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(caught.load(), writers / 2 * records / 10);
    EXPECT_EQ(thrower->total(), writers * records);
    // The member after the one that threw does not get that record, as when
    // each writer passed its own record.
    EXPECT_EQ(after->total(), writers * records - caught.load());
    EXPECT_FALSE(after->overlapped());
}

}  // namespace
