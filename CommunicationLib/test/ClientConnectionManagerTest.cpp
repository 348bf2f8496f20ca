/*
 * Checks the connection table kept by ClientConnectionManager. Entries are keyed by client address
 * together with server address, and the table caps its total count. The first swid written to an
 * entry cannot be changed by later updates. Client kind and id are fetched from a host through an
 * OEM dispatcher when a read finds them unknown. Each test builds records with connection(), adds
 * them, then reads them with getClientInfo or changes them with updateClientData, checking return
 * values, thrown Poco exceptions and captured log lines; net_testing::OemHost provides the
 * dispatcher while it lives.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "CaptureChannel.h"
#include "NetTestSupport.h"
#include "Nubo/Net/ClientConnectionManager.h"

namespace {

using Nubo::Net::ClientConnectionInformation;
using Nubo::Net::ClientConnectionManager;
using Poco::Net::SocketAddress;

// serverPort is copied from the server address so that it matches the log and toString text, for
// example "srv port 29711" for the default server.
ClientConnectionInformation connection(const std::string& client, const std::string& server = "[::1]:29711") {
    ClientConnectionInformation info;
    info.address = SocketAddress(client);
    info.serverAddress = SocketAddress(server);
    info.serverPort = info.serverAddress.port();
    return info;
}

// Only the total is set; every other limit keeps its default.
ClientConnectionManager::ConnectionLimits limit(std::uint32_t total) {
    ClientConnectionManager::ConnectionLimits limits;
    limits.maxConnectionCountTotal = total;
    return limits;
}

// With a limit of 2, the third add is refused and warned about once, and removing one entry frees
// a slot for the refused client.
TEST(ClientConnectionManagerTest, DefaultLimitIs200AndTheTableNeverHoldsMore) {
    EXPECT_EQ(ClientConnectionManager().getMaxConnectionCountTotal(), 200u);
    // Captures log lines from here on so that the warning can be counted.
    testing_support::ScopedCapture capture(8);
    ClientConnectionManager manager(limit(2));
    EXPECT_TRUE(manager.addConnection(connection("[::1]:1000")));
    EXPECT_FALSE(manager.isMaxConnectionCountReached());
    EXPECT_TRUE(manager.addConnection(connection("[::1]:1001")));
    EXPECT_TRUE(manager.isMaxConnectionCountReached());
    EXPECT_FALSE(manager.addConnection(connection("[::1]:1002")));
    EXPECT_EQ(manager.getConnectionCount(), 2u);
    EXPECT_EQ(capture->count("Warning: ClientConnectionManager.addClient: reached maximum number of total connections"), 1u);
    // An entry is removed by the same client and server address pair that keys it.
    manager.removeConnection(SocketAddress("[::1]:1000"), SocketAddress("[::1]:29711"));
    EXPECT_TRUE(manager.addConnection(connection("[::1]:1002")));
}

// The server address is part of the key, so client [::1]:1000 on ports 29711 and 29712 makes two
// separate entries.
TEST(ClientConnectionManagerTest, OneClientAddressOnTwoServersHoldsTwoEntries) {
    ClientConnectionManager manager;
    auto first = connection("[::1]:1000", "[::1]:29711");
    first.swid = "A";
    ASSERT_TRUE(manager.addConnection(first));
    ASSERT_TRUE(manager.addConnection(connection("[::1]:1000", "[::1]:29712")));
    EXPECT_EQ(manager.getConnectionCount(), 2u);

    // Closing one leaves the other with its own data.
    manager.removeConnection(SocketAddress("[::1]:1000"), SocketAddress("[::1]:29712"));
    EXPECT_EQ(manager.getConnectionCount(), 1u);
    // The update keeps the stored swid "A" and only fills in type 4 and id value 7, so it is
    // accepted for the remaining entry.
    auto known = first;
    known.clientType = 4;
    known.clientIdValue = 7;
    ASSERT_TRUE(manager.updateClientData(known));
    ClientConnectionInformation info;
    ASSERT_TRUE(manager.getClientInfo(first.address, first.serverAddress, info));
    EXPECT_EQ(info.swid, "A");
    // The entry on 29712 was removed, so a read for it fails even though the same client address
    // is still known.
    EXPECT_FALSE(manager.getClientInfo(first.address, SocketAddress("[::1]:29712"), info));
}

// A second add for a key already present returns true but leaves the stored entry alone. The count
// stays 1, and an update carrying swid "second" is refused because the stored swid is "first".
TEST(ClientConnectionManagerTest, AKnownConnectionKeepsItsEntry) {
    ClientConnectionManager manager;
    auto info = connection("[::1]:1000");
    info.swid = "first";
    ASSERT_TRUE(manager.addConnection(info));
    auto again = connection("[::1]:1000");
    again.swid = "second";
    EXPECT_TRUE(manager.addConnection(again));
    EXPECT_EQ(manager.getConnectionCount(), 1u);
    EXPECT_FALSE(manager.updateClientData(again));  // still "first"
}

TEST(ClientConnectionManagerTest, TheFirstSwidStays) {
    testing_support::ScopedCapture capture(8);
    ClientConnectionManager manager;
    auto info = connection("[::1]:1000");
    info.clientType = 1;
    info.clientIdValue = 3;
    ASSERT_TRUE(manager.addConnection(info));
    struct Row {
        const char* swid;
        bool accepted;
    };
    // Writing "A" over the unset swid is accepted, and writing "A" again is accepted. "B" is
    // refused and logged, and the stored value stays "A".
    for (const Row& row : {Row{"A", true}, Row{"A", true}, Row{"B", false}}) {
        auto update = info;
        update.swid = row.swid;
        EXPECT_EQ(manager.updateClientData(update), row.accepted) << row.swid;
    }
    ClientConnectionInformation stored;
    ASSERT_TRUE(manager.getClientInfo(info.address, info.serverAddress, stored));
    EXPECT_EQ(stored.swid, "A");
    EXPECT_EQ(capture->count("Error: Unable to overwrite SWID! Deny update of connection info for [::1]:1000"), 1u);
    // Updating a client address that was never added returns false.
    EXPECT_FALSE(manager.updateClientData(connection("[::1]:2000")));
}

// The dispatcher has no host callbacks, so each read reports type 5 and id "0". This holds even
// for the entry stored with type 5 and a text id, which shows the stored values are not what the
// read returns here.
TEST(ClientConnectionManagerTest, UnknownKindIsAskedOfTheHostOnEveryRead) {
    net_testing::OemHost oem(false);  // a dispatcher without host callbacks
    ClientConnectionManager manager;
    auto loopback = connection("[::1]:1000");
    auto external = connection("[fd00::5]:1000");
    external.clientType = 5;
    external.clientId = "unidentified external client";
    ASSERT_TRUE(manager.addConnection(loopback));
    ASSERT_TRUE(manager.addConnection(external));

    for (const auto& entry : {loopback, external}) {
        ClientConnectionInformation info;
        ASSERT_TRUE(manager.getClientInfo(entry.address, entry.serverAddress, info));
        EXPECT_EQ(info.clientType, 5u);
        EXPECT_EQ(info.clientId, "0");
    }
    // Capture starts after the loop so that only the single read below is counted.
    testing_support::ScopedCapture capture(8);
    ClientConnectionInformation info;
    ASSERT_TRUE(manager.getClientInfo(loopback.address, loopback.serverAddress, info));
    EXPECT_EQ(capture->count("Info: ClientConnectionManager.getClientInfo: Received client info - [::1]:1000 - id 0, "
                             "type 5, srv port 29711"),
              1u);
    // An unknown client address gives false rather than an exception.
    EXPECT_FALSE(manager.getClientInfo(SocketAddress("[::1]:9"), loopback.serverAddress, info));
}

// Each row uses a fresh host and manager. Kind 6 makes the read throw InvalidArgumentException but
// leaves the entry in place, so a later read with kind 2 succeeds.
TEST(ClientConnectionManagerTest, HostAnswersDecideKindAndFailuresLeaveTheEntry) {
    struct Row {
        std::uint32_t kind;
        std::uint32_t number;
        bool accepted;
    };
    for (const Row& row : {Row{1, 42, true}, Row{3, 0, true}, Row{6, 9, false}}) {
        net_testing::OemHost oem;
        oem.host.kind = row.kind;
        oem.host.number = row.number;
        ClientConnectionManager manager;
        auto entry = connection("[::1]:1000");
        ASSERT_TRUE(manager.addConnection(entry));
        ClientConnectionInformation info;
        if (!row.accepted) {
            EXPECT_THROW(manager.getClientInfo(entry.address, entry.serverAddress, info), Poco::InvalidArgumentException);
            oem.host.kind = 2;
            oem.host.number = 1;
            ASSERT_TRUE(manager.getClientInfo(entry.address, entry.serverAddress, info));
            EXPECT_EQ(info.clientType, 2u);
            continue;
        }
        ASSERT_TRUE(manager.getClientInfo(entry.address, entry.serverAddress, info));
        EXPECT_EQ(info.clientType, row.kind);
        EXPECT_EQ(info.clientId, std::to_string(row.number));
        manager.getClientInfo(entry.address, entry.serverAddress, info);
        // Kind and number known: the host is not asked again.
        EXPECT_EQ(oem.host.calls.load(), row.number != 0 ? 1 : 2);
    }
}

// With no OemHost at all, both the read and the static identification request throw
// NotFoundException.
TEST(ClientConnectionManagerTest, WithoutDispatcherTheHostCannotBeAsked) {
    ClientConnectionManager manager;
    auto entry = connection("[::1]:1000");
    ASSERT_TRUE(manager.addConnection(entry));
    ClientConnectionInformation info;
    try {
        manager.getClientInfo(entry.address, entry.serverAddress, info);
        FAIL() << "no exception";
    } catch (const Poco::NotFoundException& e) {
        EXPECT_EQ(e.message(), "No Access to OEM Dispatcher");
    }
    EXPECT_THROW(ClientConnectionManager::requestClientDeviceIdentification(1, "::1", 2), Poco::NotFoundException);
}

// A dispatcher without host callbacks yields an empty identification instead of an exception.
TEST(ClientConnectionManagerTest, DeviceIdentificationWithoutHostIsEmpty) {
    net_testing::OemHost oem(false);
    EXPECT_EQ(ClientConnectionManager::requestClientDeviceIdentification(1, "::1", 2), "");
}

// A default record prints the default SocketAddress text, an empty id, type 0 and port 0.
TEST(ClientConnectionManagerTest, RecordText) {
    ClientConnectionInformation info;
    EXPECT_EQ(info.toString(), SocketAddress().toString() + " - id , type 0, srv port 0");
    info = connection("[::1]:1000");
    info.clientId = "12";
    info.clientType = 4;
    EXPECT_EQ(info.toString(), "[::1]:1000 - id 12, type 4, srv port 29711");
}

}  // namespace
