// The manager's reactor: a round spends nothing on a socket with nothing to
// do, unless a handler listens for the timeout notification.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <Poco/AbstractObserver.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketNotification.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Thread.h>

#include "Nubo/Net/WebsocketReactor.h"

namespace {

using Nubo::Net::WebsocketReactor;

/// What a handler was offered: the notifications of its kind, and every
/// timeout notification, wanted or not.
struct Offers {
    std::atomic<int> ofItsKind{0};
    std::atomic<int> timeouts{0};
    /// Called on the reactor thread for each notification of its kind.
    std::function<void()> then;
};

/// A handler that accepts notifications of kind `N` and counts what the
/// reactor offers it: the library hands every notification meant for a
/// socket to each of its handlers, which pick their own.
template <class N>
class Counting : public Poco::AbstractObserver {
public:
    explicit Counting(Offers& offers) : m_offers(offers) {}

    void notify(Poco::Notification* notification) const override {
        if (dynamic_cast<Poco::Net::TimeoutNotification*>(notification) != nullptr) ++m_offers.timeouts;
        if (dynamic_cast<N*>(notification) == nullptr) return;
        ++m_offers.ofItsKind;
        if (m_offers.then) m_offers.then();
    }
    bool equals(const Poco::AbstractObserver& other) const override {
        const auto* same = dynamic_cast<const Counting*>(&other);
        return same != nullptr && &same->m_offers == &m_offers;
    }
    bool accepts(Poco::Notification* notification, const char* = nullptr) const override {
        return dynamic_cast<N*>(notification) != nullptr;
    }
    Poco::AbstractObserver* clone() const override { return new Counting(*this); }
    void disable() override {}

private:
    Offers& m_offers;
};

/// Both ends of a loopback connection.
struct Connection {
    explicit Connection(Poco::Net::ServerSocket& listener)
        : client(listener.address()), server(listener.acceptConnection()) {}
    Poco::Net::StreamSocket client;
    Poco::Net::StreamSocket server;
};

TEST(WebsocketReactorTest, RoundsThatOnlyWriteOfferQuietSocketsNothingUnlessTimeoutsAreListenedFor) {
    // Rounds in which one socket is writable (it always is) and the other
    // has nothing to do: each ends without a readable socket, where the
    // library's reactor offers the timeout notification.
    constexpr int ROUNDS = 50;
    const struct {
        const char* name;
        bool listenForTimeouts;
    } rows[] = {
        {"nobody listens for timeouts", false},
        {"a handler of the quiet socket listens for timeouts", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1:0"));
        Connection busy(listener);
        Connection quiet(listener);
        std::atomic<int> betweenRounds{0};
        WebsocketReactor reactor([&] { ++betweenRounds; });
        Offers writable;
        Offers quietReader;
        Offers timeoutListener;
        writable.then = [&] {
            if (writable.ofItsKind == ROUNDS) reactor.stop();
        };
        reactor.addEventHandler(quiet.server, Counting<Poco::Net::ReadableNotification>(quietReader));
        if (row.listenForTimeouts) {
            reactor.addEventHandler(quiet.server, Counting<Poco::Net::TimeoutNotification>(timeoutListener));
        }
        reactor.addEventHandler(busy.server, Counting<Poco::Net::WritableNotification>(writable));

        Poco::Thread thread;
        thread.start(reactor.runnable());
        if (!thread.tryJoin(10000)) {
            reactor.stop();
            thread.join();
            FAIL() << "the reactor did not go through its rounds";
        }

        EXPECT_EQ(writable.ofItsKind, ROUNDS);
        EXPECT_EQ(quietReader.ofItsKind, 0);
        // Between every two rounds, whatever each of them did.
        EXPECT_GE(betweenRounds, ROUNDS);
        if (row.listenForTimeouts) {
            EXPECT_GE(timeoutListener.ofItsKind, ROUNDS);
        } else {
            EXPECT_EQ(quietReader.timeouts, 0);
        }
    }
}

}  // namespace
