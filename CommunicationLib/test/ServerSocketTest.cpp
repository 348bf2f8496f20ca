/*
 * Tests how Nubo::Net::ServerSocket admits connections through a ClientConnectionManager capped at
 * two in total. An accept before the manager hears that the server started is refused and closed.
 * An admitted connection is counted until its accepted socket closes. At the cap, further
 * connections are refused and closed until one ends. An accept that fails for its own reason is
 * reported as that error, not as the cap. Binding to port 0 on ::1 gives each fixture a free port,
 * read back through address().
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include "CaptureChannel.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/ServerSocket.h"

namespace {

using Nubo::Net::ClientConnectionInformation;
using Nubo::Net::ClientConnectionManager;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

struct ServerSocketTest : ::testing::Test {
    // manager is declared before listening, so it is built first and is ready when listening
    // receives it.
    ServerSocketTest() : manager(new ClientConnectionManager(limits(2))), listening(manager, "::1", 0, 64) {}

    // Only the total cap is set; every other limit keeps the ConnectionLimits default.
    static ClientConnectionManager::ConnectionLimits limits(std::uint32_t total) {
        ClientConnectionManager::ConnectionLimits l;
        l.maxConnectionCountTotal = total;
        return l;
    }
    SocketAddress address() const { return listening.address(); }
    StreamSocket connect() { return StreamSocket(address()); }
    /// True when the peer closed the connection (a read sees the end).
    static bool closedByServer(StreamSocket& client) {
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        char byte;
        try {
            // An orderly close reads as 0 bytes and a reset as an exception; both count as closed.
            // A receive timeout is not caught here and escapes from this call.
            return client.receiveBytes(&byte, 1) == 0;
        } catch (const Poco::Net::ConnectionResetException&) {
            return true;
        }
    }

    Poco::SharedPtr<ClientConnectionManager> manager;
    Nubo::Net::ServerSocket listening;
};

TEST_F(ServerSocketTest, ConnectionBeforeTheServerStartedIsClosedAndNotRecorded) {
    StreamSocket client = connect();
    try {
        listening.acceptConnection();
        FAIL() << "accepted";
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        EXPECT_NE(e.displayText().find("Not ready for connections yet."), std::string::npos);
    }
    EXPECT_EQ(manager->getConnectionCount(), 0u);
    EXPECT_TRUE(closedByServer(client));
}

TEST_F(ServerSocketTest, AdmittedConnectionIsRecordedUntilItCloses) {
    // Without this call every accept is refused, as the first test shows.
    manager->notifyServerHasBeenStarted();
    StreamSocket client = connect();
    StreamSocket accepted = listening.acceptConnection();
    ASSERT_EQ(manager->getConnectionCount(), 1u);
    const SocketAddress peer = accepted.peerAddress();
    EXPECT_EQ(peer, client.address());

    // The entry is named by both ends of the connection.
    ClientConnectionInformation info;
    info.address = peer;
    info.serverAddress = accepted.address();
    info.swid = "S";
    info.clientType = 1;
    info.clientIdValue = 1;
    // This succeeds only because acceptConnection recorded an entry under this peer and server
    // address pair.
    EXPECT_TRUE(manager->updateClientData(info));

    accepted.close();
    // Closing the accepted socket alone removes the entry; no call to the manager is needed.
    EXPECT_EQ(manager->getConnectionCount(), 0u);
    // The peer address outlives the descriptor.
    EXPECT_EQ(accepted.peerAddress(), peer);
    EXPECT_TRUE(closedByServer(client));
}

TEST_F(ServerSocketTest, AtTheLimitConnectionsAreClosedUntilOneEnds) {
    testing_support::ScopedCapture capture(8);
    manager->notifyServerHasBeenStarted();
    StreamSocket c1 = connect(), c2 = connect(), c3 = connect();
    StreamSocket a1 = listening.acceptConnection();
    StreamSocket a2 = listening.acceptConnection();
    // With two admitted of a cap of 2, the third accept throws, closes c3's socket and logs the
    // limit once.
    EXPECT_THROW(listening.acceptConnection(), Poco::Net::ConnectionRefusedException);
    EXPECT_EQ(capture->count("Error: Socket limit reached, no connections accepted anymore."), 1u);
    EXPECT_TRUE(closedByServer(c3));
    EXPECT_EQ(manager->getConnectionCount(), 2u);

    a1.close();
    StreamSocket c4 = connect();
    // Closing a1 drops the count to 1, so c4 is admitted and the count returns to 2.
    StreamSocket a4 = listening.acceptConnection();
    EXPECT_EQ(a4.peerAddress(), c4.address());
    EXPECT_EQ(manager->getConnectionCount(), 2u);
}

TEST_F(ServerSocketTest, AFailedAcceptAtTheLimitReportsItsOwnErrorAndClosesNothing) {
    testing_support::ScopedCapture capture(8);
    manager->notifyServerHasBeenStarted();
    StreamSocket c1 = connect(), c2 = connect();
    StreamSocket a1 = listening.acceptConnection();
    StreamSocket a2 = listening.acceptConnection();
    ASSERT_TRUE(manager->isMaxConnectionCountReached());
    // Nobody waits, so a non-blocking accept fails.
    listening.setBlocking(false);
    try {
        listening.acceptConnection();
        FAIL() << "accepted";
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        FAIL() << "refused for the limit instead of the accept error: " << e.displayText();
    } catch (const Poco::Exception& e) {
        EXPECT_EQ(e.code(), EAGAIN) << e.displayText();
    }
    EXPECT_EQ(capture->count("Socket limit reached"), 0u);
    // The admitted connections are untouched.
    EXPECT_EQ(manager->getConnectionCount(), 2u);
    // Each byte must reach its accepted socket, showing the failed accept closed neither admitted
    // connection.
    for (StreamSocket* pair : {&c1, &c2}) EXPECT_EQ(pair->sendBytes("x", 1), 1);
    char byte = 0;
    a1.setReceiveTimeout(Poco::Timespan(5, 0));
    a2.setReceiveTimeout(Poco::Timespan(5, 0));
    EXPECT_EQ(a1.receiveBytes(&byte, 1), 1);
    EXPECT_EQ(a2.receiveBytes(&byte, 1), 1);
}

TEST(ServerSocketBindTest, APortInUseCannotBeShared) {
    Poco::SharedPtr<ClientConnectionManager> manager(new ClientConnectionManager());
    Nubo::Net::ServerSocket first(manager, "::1", 0, 64);
    // A second bind to a port already in use throws, so two servers never share one port.
    EXPECT_THROW(Nubo::Net::ServerSocket(manager, "::1", first.address().port(), 64), Poco::Net::NetException);
}

}  // namespace
