/*
 * Checks PipeSocket, a socket whose implementation is a local pipe rather than a network
 * connection. Bytes written to it become readable on the same object, so it can wake a PollSet,
 * and writes never block when the pipe is full. Closing the writing end yields end of file, and
 * network operations such as connect throw. Only pipe implementations can be wrapped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/PollSet.h>
#include <Poco/Net/StreamSocket.h>

#include "PipeSocket.h"

namespace {

TEST(PipeSocketTest, OneByteMakesItReadableInAPoll) {
    PipeSocket pipe;
    Poco::Net::PollSet poll;
    poll.add(pipe, Poco::Net::PollSet::POLL_READ);
    EXPECT_TRUE(poll.poll(Poco::Timespan(0)).empty());
    const char token = 0;
    // A byte sent with an address still lands in the pipe: the poll below sees it and receiveBytes
    // reads it back.
    EXPECT_EQ(pipe.sendTo(&token, 1, Poco::Net::SocketAddress("[::1]:9")), 1);
    EXPECT_EQ(poll.poll(Poco::Timespan(1, 0)).size(), 1u);
    EXPECT_EQ(pipe.impl()->available(), 1);
    char read = 1;
    EXPECT_EQ(pipe.receiveBytes(&read, 1), 1);
    EXPECT_EQ(read, 0);
}

TEST(PipeSocketTest, AFullPipeNeverMakesAWriterWait) {
    PipeSocket pipe;
    const std::string big(1024 * 1024, 'x');
    // The writes run on another thread so a writer that blocked cannot hang the test before the 2
    // s check.
    auto writes = std::async(std::launch::async, [&] {
        const int first = pipe.sendBytes(big.data(), static_cast<int>(big.size()));
        const int second = pipe.sendBytes("y", 1);
        return std::make_pair(first, second);
    });
    const bool returned = writes.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a writer waited for room in the pipe";
    // A waiting writer is let go, so that a failure ends the test.
    std::vector<char> sink(64 * 1024);
    // Draining 64 KiB at a time frees room for a blocked writer; the loop ends once both writes
    // have returned.
    while (writes.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        pipe.receiveBytes(sink.data(), static_cast<int>(sink.size()));
    }
    const auto written = writes.get();
    if (!returned) return;
    EXPECT_GT(written.first, 0);
    // A 1 MiB write into the pipe takes only what fits, so its count lies strictly between 0 and
    // 1048576.
    EXPECT_LT(written.first, static_cast<int>(big.size()));
    EXPECT_EQ(written.second, 0);  // full: nothing taken
    EXPECT_EQ(pipe.impl()->available(), written.first);
}

TEST(PipeSocketTest, EndOfFileOnceTheWriterIsClosed) {
    PipeSocket pipe;
    pipe.sendBytes("ab", 2);
    // Only the writing end is shut: the 2 buffered bytes are still read, then 0 marks end of file.
    pipe.impl()->shutdownSend();
    char buffer[4];
    EXPECT_EQ(pipe.receiveBytes(buffer, 4), 2);
    EXPECT_EQ(pipe.receiveBytes(buffer, 4), 0);
    EXPECT_THROW(pipe.sendBytes("x", 1), Poco::AssertionViolationException);
}

TEST(PipeSocketTest, OnlyPipeImplementationsAreAccepted) {
    Poco::Net::StreamSocket stream;
    try {
        PipeSocket wrong(stream);
        FAIL();
    } catch (const Poco::InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Cannot assign incompatible socket");
    }
    PipeSocket pipe;
    EXPECT_THROW(pipe = stream, Poco::InvalidArgumentException);
    // Copying through a base Socket reference shares the pipe's implementation instead of opening
    // a new pipe.
    PipeSocket copy(static_cast<const Poco::Net::Socket&>(pipe));
    EXPECT_EQ(copy.impl(), pipe.impl());
}

TEST(PipeSocketTest, NetworkOperationsFailOnThePipe) {
    PipeSocket pipe;
    EXPECT_THROW(pipe.connect(Poco::Net::SocketAddress("[::1]:9")), Poco::Exception);
}

TEST(PipeSocketTest, CloseReleasesBothEndsOnce) {
    PipeSocket pipe;
    pipe.impl()->close();
    EXPECT_EQ(pipe.impl()->sockfd(), POCO_INVALID_SOCKET);
    char byte;
    EXPECT_THROW(pipe.receiveBytes(&byte, 1), Poco::AssertionViolationException);
    // The destructor closes nothing again (a double close would hit a
    // descriptor reused meanwhile).
}

}  // namespace
