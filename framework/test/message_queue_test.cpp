/*
 * Tests transaction ids and the message queue. The id generator hands out ids from zero, skips
 * 0xFFFFFFFF at the wrap, and stays unique across threads. The queue fills in missing ids from an
 * optional generator, serves high priority before normal with FIFO order within each, and blocks
 * on empty. Message::print renders the type and id. CoreType and messageTypeName give it a small
 * enum with names for 0 to 6; the print cases expect those names, and the bare number for 7, where
 * messageTypeName returns nullptr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "test_logging.h"
#include "zd/Message.h"
#include "zd/MessageQueue.h"
#include "zd/TransactionIdGenerator.h"

namespace qtest {

// Mirrors a module's message-type enumeration with a name for 0..6 only.
enum class CoreType : std::uint8_t {
    UNKNOWN = 0,
    STOP = 1,
    PROVIDE_NUBO_SERVICE = 2,
    HEALTH = 3,
    SERVICE_DATA_SENT_EVENT = 4,
    SERVICE_DATA_RECEIVED_EVENT = 5,
    SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT = 6,
};

// The bound 7 must match the seven entries of names; any other value yields nullptr.
const char* messageTypeName(CoreType type) {
    static const char* const names[] = {"UNKNOWN",
                                        "STOP",
                                        "PROVIDE_NUBO_SERVICE",
                                        "HEALTH",
                                        "SERVICE_DATA_SENT_EVENT",
                                        "SERVICE_DATA_RECEIVED_EVENT",
                                        "SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT"};
    const auto value = static_cast<unsigned>(type);
    return value < 7 ? names[value] : nullptr;
}

}  // namespace qtest

namespace {

using qtest::CoreType;
using zd::MessagePriority;
using zd::TransactionId;
using Msg = zd::Message<CoreType>;

// The default TransactionId() leaves the id unset, so the queue may assign one.
std::unique_ptr<Msg> makeMessage(CoreType type, MessagePriority priority = MessagePriority::NORMAL,
                                 TransactionId id = TransactionId()) {
    auto message = std::make_unique<Msg>(type, priority);
    message->setTransactionId(id);
    return message;
}

TEST(TransactionIdGenerator, CountsFromZeroAndSkipsInvalidAtTheWrap) {
    zd::TransactionIdGenerator generator;
    EXPECT_EQ(generator.createTransactionId().value, 0u);
    EXPECT_EQ(generator.createTransactionId().value, 1u);
    for (int i = 2; i < 5; ++i) generator.createTransactionId();
    // setCurrentTransactionId returns the id that would have come next (5 after 0..4) and makes
    // the given value the next one.
    EXPECT_EQ(generator.setCurrentTransactionId(100).value, 5u);
    EXPECT_EQ(generator.createTransactionId().value, 100u);

    generator.setCurrentTransactionId(0xFFFFFFFEU);
    // After 0xFFFFFFFE the next id is 0, so 0xFFFFFFFF is never handed out.
    EXPECT_EQ(generator.createTransactionId().value, 0xFFFFFFFEU);
    EXPECT_EQ(generator.createTransactionId().value, 0u);
    EXPECT_EQ(generator.createTransactionId().value, 1u);
}

TEST(TransactionIdGenerator, ConcurrentIdsAcrossTheWrapAreUniqueAndValid) {
    zd::TransactionIdGenerator generator;
    // Starting 2001 ids below the maximum, the 4000 ids cross the wrap. Per-thread vectors avoid
    // sharing a container between threads.
    generator.setCurrentTransactionId(0xFFFFFFFFU - 2000U);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&generator, &ids, t] {
            for (int i = 0; i < kPerThread; ++i) ids[t].push_back(generator.createTransactionId().value);
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::uint32_t> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    // 4000 distinct values mean no id was handed out twice, even across the wrap.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(all.count(TransactionId::INVALID_ID), 0u);
    EXPECT_EQ(all.count(0u), 1u);  // the wrap happened
}

struct IdCase {
    const char* name;
    bool withGenerator;
    TransactionId preset;
    TransactionId expected;
};

class QueueIdAssignment : public ::testing::TestWithParam<IdCase> {};

TEST_P(QueueIdAssignment, EnqueueGivesMissingIdsOnlyWithAGenerator) {
    zd::MessageQueue<CoreType> queue;
    auto generator = std::make_shared<zd::TransactionIdGenerator>();
    generator->setCurrentTransactionId(7);
    if (GetParam().withGenerator) queue.setTransactionIdGenerator(generator);

    // With the generator at 7, a message without an id gets 7 and a preset 42 is kept. Without a
    // generator the id stays unset. enqueue returns the id the message carries.
    EXPECT_EQ(queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::NORMAL, GetParam().preset)),
              GetParam().expected);
    EXPECT_EQ(queue.blockingDequeue()->getTransactionId(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueIdAssignment,
                         ::testing::Values(IdCase{"NoIdGetsNext", true, TransactionId(), 7},
                                           IdCase{"PresetIdKept", true, 42, 42},
                                           IdCase{"NoGenerator", false, TransactionId(), TransactionId()}),
                         [](const auto& info) { return info.param.name; });

TEST(MessageQueue, HighPriorityFirstThenFifo) {
    zd::MessageQueue<CoreType> queue;
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::NORMAL, 1));                      // A
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::NORMAL, 2));                      // B
    // Value 2 has no name in MessagePriority; the queue treats it as normal, so id 3 follows 1 and
    // 2.
    queue.enqueue(makeMessage(CoreType::HEALTH, static_cast<MessagePriority>(2), 3));             // counts as normal
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::HIGH, 4));                        // C
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::HIGH, 5));
    EXPECT_EQ(queue.size(), 5u);
    std::vector<std::uint32_t> order;
    for (int i = 0; i < 5; ++i) order.push_back(queue.blockingDequeue()->getTransactionId().value);
    // Both HIGH messages come first in arrival order, then the normal ones in arrival order.
    EXPECT_THAT(order, ::testing::ElementsAre(4, 5, 1, 2, 3));
}

TEST(MessageQueue, ClearEmptiesBothPrioritiesAndQueueStaysUsable) {
    zd::MessageQueue<CoreType> queue;
    queue.enqueue(makeMessage(CoreType::HEALTH));
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::HIGH));
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    queue.enqueue(makeMessage(CoreType::STOP, MessagePriority::NORMAL, 9));
    EXPECT_EQ(queue.blockingDequeue()->getTransactionId().value, 9u);
}

TEST(MessageQueue, BlockingDequeueWakesForAMessageFromAnotherThread) {
    zd::MessageQueue<CoreType> queue;
    std::unique_ptr<Msg> received;
    // The consumer may block before the enqueue or find the message already there; join makes
    // received safe to read either way.
    std::thread consumer([&] { received = queue.blockingDequeue(); });
    queue.enqueue(makeMessage(CoreType::HEALTH, MessagePriority::NORMAL, 11));
    consumer.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->getTransactionId().value, 11u);
}

TEST(MessageQueue, ManyProducersLoseNothing) {
    zd::MessageQueue<CoreType> queue;
    queue.setTransactionIdGenerator(std::make_shared<zd::TransactionIdGenerator>());
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue] {
            for (int i = 0; i < kEach; ++i) queue.enqueue(makeMessage(CoreType::HEALTH));
        });
    }
    std::set<std::uint32_t> ids;
    // Dequeuing overlaps with the producers, so blockingDequeue waits whenever the queue is
    // momentarily empty. Distinct generator ids show that none were lost or duplicated.
    for (int i = 0; i < kProducers * kEach; ++i) ids.insert(queue.blockingDequeue()->getTransactionId().value);
    for (auto& producer : producers) producer.join();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProducers * kEach));
}

struct PrintCase {
    std::uint8_t type;
    TransactionId id;
    const char* expected;
};

class MessagePrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(MessagePrint, WritesTypeNameOrNumberAndId) {
    zd::testing::RecordingLogger logger;
    {
        zd::log::LogStream stream = logger.getLogStream(zd::log::LogLevel::INFO);
        Msg message(static_cast<CoreType>(GetParam().type));
        message.setTransactionId(GetParam().id);
        message.print(stream);
    }
    EXPECT_THAT(logger.texts(), ::testing::ElementsAre(GetParam().expected));
}

// An unset id prints INVALID_ID. A type without a name prints its number. 0 is a valid type and a
// valid id.
INSTANTIATE_TEST_SUITE_P(Cases, MessagePrint,
                         ::testing::Values(PrintCase{5, 3, "Message(type=SERVICE_DATA_RECEIVED_EVENT id=3)"},
                                           PrintCase{1, TransactionId(), "Message(type=STOP id=INVALID_ID)"},
                                           PrintCase{1, 7, "Message(type=STOP id=7)"},
                                           PrintCase{7, 12, "Message(type=7 id=12)"},
                                           PrintCase{0, 0, "Message(type=UNKNOWN id=0)"}));

}  // namespace
