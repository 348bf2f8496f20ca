#include "RegistrySession.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>

namespace Nubo {
namespace Service {

namespace {

using Clock = RegistryCutoff::Clock;

/// How soon an exchange notices a cut-off brought forward by another
/// thread while it waits for the registry.
constexpr std::chrono::milliseconds CUTOFF_CHECK(50);

Poco::Timespan toTimespan(Clock::duration duration) {
    return Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

Clock::duration toDuration(const Poco::Timespan& span) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(span.totalMicroseconds()));
}

[[noreturn]] void answerTooLong() {
    throw Poco::Net::MessageException("Answer of the service registry longer than " +
                                      std::to_string(MAX_REGISTRY_ANSWER) + " bytes");
}

}  // namespace

std::string readRegistryAnswer(std::istream& body) {
    // Straight from the stream's buffer: the stream itself would turn a
    // failed read (a time-out, a cut-off) into the end of a short body.
    std::streambuf* source = body.rdbuf();
    std::string text;
    char buffer[4096];
    for (std::streamsize got = 0; source != nullptr && (got = source->sgetn(buffer, sizeof(buffer))) > 0;) {
        if (text.size() + static_cast<std::size_t>(got) > MAX_REGISTRY_ANSWER) answerTooLong();
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

/// The socket under a registry session: it waits for the registry itself,
/// in short steps, in every phase of an exchange (connect, send, receive),
/// so that it sees the exchange's end or the cut-off pass whatever the
/// registry does: accept no connection, read nothing, or send a byte now and
/// then. It also counts what the registry sends for an exchange. Poco's
/// session keeps this object across its reconnections.
class RegistrySession::Socket : public Poco::Net::StreamSocketImpl {
public:
    explicit Socket(std::shared_ptr<const RegistryCutoff> cutoff) : m_cutoff(std::move(cutoff)) {}

    void beginExchange(const Poco::Timespan& limit) {
        m_exchangeEnd = Clock::now() + toDuration(limit);
        m_received = 0;
    }

    using Poco::Net::StreamSocketImpl::connect;
    /// Poco's own connect waits its whole time-out in one piece: a registry
    /// whose listen backlog is full would hold a stop that long.
    void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override {
        const Clock::time_point end = Clock::now() + toDuration(timeout);
        try {
            connectNB(address);
            if (!await(SELECT_READ | SELECT_WRITE | SELECT_ERROR, end)) {
                throw Poco::TimeoutException("connect timed out", address.toString());
            }
            if (const int failure = socketError()) error(failure, address.toString());
        } catch (...) {
            setBlocking(true);
            throw;
        }
        setBlocking(true);
    }

    using Poco::Net::StreamSocketImpl::sendBytes;
    /// Sends only what the socket takes at once, after waiting for room: a
    /// registry that reads nothing would otherwise hold a blocking send for
    /// its whole time-out.
    int sendBytes(const void* buffer, int length, int flags) override {
        const char* bytes = static_cast<const char*>(buffer);
        int sent = 0;
        while (sent < length) {
            await(SELECT_WRITE, Clock::time_point::max());
            sent += Poco::Net::SocketImpl::sendBytes(bytes + sent, length - sent, flags | MSG_DONTWAIT);
        }
        return sent;
    }

    using Poco::Net::StreamSocketImpl::receiveBytes;
    /// Interim answers ("100 Continue"), which Poco's session reads past on
    /// its own, count against the answer's bound like the rest of it.
    int receiveBytes(void* buffer, int length, int flags) override {
        await(SELECT_READ | SELECT_ERROR, Clock::time_point::max());
        const int got = Poco::Net::StreamSocketImpl::receiveBytes(buffer, length, flags);
        if (got > 0) m_received += static_cast<std::size_t>(got);
        if (m_received > MAX_REGISTRY_ANSWER) answerTooLong();
        return got;
    }

private:
    /// Waits until the socket is ready for `mode`; false when `end` passes
    /// first. Throws once the exchange's time or the cut-off has passed.
    bool await(int mode, Clock::time_point end) {
        for (;;) {
            const Clock::duration left = std::min(timeLeft(), end - Clock::now());
            if (left <= Clock::duration::zero()) return false;
            if (poll(toTimespan(std::min<Clock::duration>(left, CUTOFF_CHECK)), mode)) return true;
        }
    }

    /// Throws once the exchange's time or the cut-off has passed.
    Clock::duration timeLeft() const {
        const Clock::time_point now = Clock::now();
        if (m_cutoff && m_cutoff->at() <= now) {
            throw Poco::TimeoutException("Exchange with the service registry cut off");
        }
        if (m_exchangeEnd <= now) throw Poco::TimeoutException("Answer of the service registry took too long");
        return (m_cutoff ? std::min(m_exchangeEnd, m_cutoff->at()) : m_exchangeEnd) - now;
    }

    const std::shared_ptr<const RegistryCutoff> m_cutoff;
    // Only the session's thread sets and reads them.
    Clock::time_point m_exchangeEnd = Clock::time_point::max();
    std::size_t m_received = 0;
};

RegistrySession::RegistrySession(const RegistryEndpoint& endpoint)
    : RegistrySession(endpoint, new Socket(endpoint.cutoff)) {}

RegistrySession::RegistrySession(const RegistryEndpoint& endpoint, Socket* socket)
    : HTTPClientSession(Poco::Net::StreamSocket(socket)), m_socket(*socket) {
    setHost(endpoint.host);
    setPort(endpoint.port);
}

std::ostream& RegistrySession::sendRequest(Poco::Net::HTTPRequest& request) {
    m_socket.beginExchange(getTimeout());
    return HTTPClientSession::sendRequest(request);
}

}  // namespace Service
}  // namespace Nubo
