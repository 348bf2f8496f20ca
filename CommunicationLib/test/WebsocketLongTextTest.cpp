// One WebSocket text of many requests does not hold the other connections:
// its pieces are served in slices, with the other connections' messages
// between them, while each connection's pieces keep their order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <Poco/Delegate.h>

#include "Nubo/Net/WebsocketDataObjectSplitter.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Nubo::Net::WebsocketDataObjectSplitter;
using Poco::Net::WebSocket;

/// Pieces of texts as the splitter raised them, with their connection's
/// peer. Holds the worker in the first piece until the test lets it go, and
/// throws for a piece "throw".
class Pieces {
public:
    struct Piece {
        std::string peer;
        std::string text;
    };

    void onPiece(const Nubo::Net::WebsocketDataEventPayload& payload) {
        if (m_first) {
            m_first = false;
            m_reached.open();
            m_released.wait();
        }
        if (payload.data == "throw") throw std::runtime_error("piece failed");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pieces.push_back(Piece{payload.proxy->peerAddress().toString(), payload.data});
        if (m_pieces.size() >= m_wanted) m_added.notify_all();
    }
    /// Bounded against a hang only: before its first piece the worker reads
    /// and cuts a text of some hundred kilobytes, which takes seconds under
    /// the thread checker on a loaded machine.
    bool reached() { return m_reached.wait(std::chrono::seconds(20)); }
    void release() { m_released.open(); }
    std::vector<Piece> pieces() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pieces;
    }
    /// Waits until `count` pieces were raised. Sleeps meanwhile: a waiter
    /// that copied the pieces again and again would hold the worker back
    /// from the very pieces it waits for.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wanted = count;
        const bool reached = m_added.wait_for(lock, limit, [&] { return m_pieces.size() >= count; });
        m_wanted = NOBODY_WAITS;
        return reached && m_pieces.size() == count;
    }
    /// The texts of `peer`'s pieces, in order.
    std::vector<std::string> of(const std::string& peer) {
        std::vector<std::string> texts;
        for (const Piece& piece : pieces())
            if (piece.peer == peer) texts.push_back(piece.text);
        return texts;
    }

private:
    bool m_first = true;  // worker thread only
    Latch m_reached;
    Latch m_released;
    std::mutex m_mutex;
    static constexpr std::size_t NOBODY_WAITS = static_cast<std::size_t>(-1);
    std::condition_variable m_added;
    std::size_t m_wanted = NOBODY_WAITS;  // the count a waiter wants
    std::vector<Piece> m_pieces;
};

/// A manager whose messages go through a splitter to `pieces`.
struct SplittingServer {
    SplittingServer() {
        server.manager->socketDataAvailable += Poco::delegate(&splitter, &WebsocketDataObjectSplitter::onDataBlockAvailable);
        splitter.socketDataAvailable += Poco::delegate(&pieces, &Pieces::onPiece);
    }
    ~SplittingServer() {
        pieces.release();
        server.manager->socketDataAvailable -=
            Poco::delegate(&splitter, &WebsocketDataObjectSplitter::onDataBlockAvailable);
        splitter.socketDataAvailable -= Poco::delegate(&pieces, &Pieces::onPiece);
        server.destroyManager();
    }

    WebsocketServer server;
    WebsocketDataObjectSplitter splitter;
    Pieces pieces;
};

// Far more pieces than one slice serves: the rest of the text takes the
// worker many slices after the test lets it go.
constexpr int PIECES = 100000;

/// The numbered pieces `from` to `to` (excluded), each followed by ETX, with
/// `failing` in place of the piece numbered so.
std::string numberedText(int to, int failing = -1) {
    std::string text;
    for (int i = 0; i < to; ++i) text += (i == failing ? std::string("throw") : std::to_string(i)) + '\x03';
    return text;
}

std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
    return out;
}

/// True once the worker has `client`'s message in its queue.
bool queued(WebsocketServer& server, std::size_t index) {
    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
    return server.manager->findWebsocketData(*server.proxy(index).socket(), data) && data->workerBacklog > 0;
}

TEST(WebsocketLongTextTest, AnotherConnectionIsServedWhileALongTextIsWorkedThrough) {
    SplittingServer s;
    WebSocket a = s.server.connect();
    WebSocket b = s.server.connect();
    const std::string aPeer = a.address().toString();
    const std::string bPeer = b.address().toString();
    // A text of many pieces, and a text right behind it that must not
    // overtake its rest.
    sendRaw(a, clientTextFrame(numberedText(PIECES)) + clientTextFrame("later"));
    ASSERT_TRUE(s.pieces.reached());
    sendRaw(b, clientTextFrame("b"));
    ASSERT_TRUE(eventually([&] { return queued(s.server, 1); }));
    s.pieces.release();

    ASSERT_TRUE(s.pieces.waitFor(PIECES + 2, std::chrono::seconds(20)));
    std::vector<std::string> expected = numbers(0, PIECES);
    expected.push_back("later");
    EXPECT_EQ(s.pieces.of(aPeer), expected);
    const std::vector<Pieces::Piece> all = s.pieces.pieces();
    const auto served = [&](const std::string& peer, const std::string& text) {
        return std::find_if(all.begin(), all.end(),
                            [&](const Pieces::Piece& p) { return p.peer == peer && p.text == text; }) -
               all.begin();
    };
    EXPECT_LT(served(bPeer, "b"), served(aPeer, std::to_string(PIECES - 1)));
}

TEST(WebsocketLongTextTest, TheRestOfATextEndsAtAFailingPieceOrWithItsConnection) {
    {
        SCOPED_TRACE("failing piece");
        SplittingServer s;
        WebSocket a = s.server.connect();
        const int failing = PIECES / 2;
        sendRaw(a, clientTextFrame(numberedText(PIECES, failing)) + clientTextFrame("later"));
        ASSERT_TRUE(s.pieces.reached());
        s.pieces.release();
        ASSERT_TRUE(s.pieces.waitFor(failing + 1, std::chrono::seconds(20)));
        std::vector<std::string> expected = numbers(0, failing);
        expected.push_back("later");
        EXPECT_EQ(s.pieces.of(a.address().toString()), expected);
    }
    {
        SCOPED_TRACE("closed connection");
        SplittingServer s;
        WebSocket a = s.server.connect();
        WebSocket b = s.server.connect();
        const std::string aPeer = a.address().toString();
        sendRaw(a, clientTextFrame(numberedText(PIECES)));
        ASSERT_TRUE(s.pieces.reached());
        a.close();
        ASSERT_TRUE(eventually([&] { return s.server.events.closed().size() == 1; }));
        s.pieces.release();
        ASSERT_TRUE(eventually([&] { return s.server.events.released().size() == 1; }));
        // Whatever the worker does next, the closed connection's rest is gone.
        sendRaw(b, clientTextFrame("b"));
        ASSERT_TRUE(eventually([&] { return !s.pieces.of(b.address().toString()).empty(); }));
        EXPECT_LT(s.pieces.of(aPeer).size(), static_cast<std::size_t>(PIECES));
    }
}

}  // namespace
