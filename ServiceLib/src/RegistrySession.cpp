#include "RegistrySession.h"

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

}  // namespace

std::string readRegistryAnswer(std::istream& body) {
    // Straight from the stream's buffer: the stream itself would turn a
    // failed read (a time-out, a cut-off) into the end of a short body.
    std::streambuf* source = body.rdbuf();
    std::string text;
    char buffer[4096];
    for (std::streamsize got = 0; source != nullptr && (got = source->sgetn(buffer, sizeof(buffer))) > 0;) {
        if (text.size() + static_cast<std::size_t>(got) > MAX_REGISTRY_ANSWER) {
            throw Poco::Net::MessageException("Answer of the service registry longer than " +
                                              std::to_string(MAX_REGISTRY_ANSWER) + " bytes");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

/// The socket under a registry session: it waits for the registry's bytes
/// itself, in short steps, so that it sees the exchange's end pass even
/// while the registry keeps sending a byte now and then. Poco's session
/// keeps this object across its reconnections.
class RegistrySession::Socket : public Poco::Net::StreamSocketImpl {
public:
    explicit Socket(std::shared_ptr<const RegistryCutoff> cutoff) : m_cutoff(std::move(cutoff)) {}

    void beginExchange(const Poco::Timespan& limit) { m_exchangeEnd = Clock::now() + toDuration(limit); }

    using Poco::Net::StreamSocketImpl::connect;
    void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override {
        Poco::Net::StreamSocketImpl::connect(address, std::min(timeout, toTimespan(timeLeft())));
    }

    using Poco::Net::StreamSocketImpl::receiveBytes;
    int receiveBytes(void* buffer, int length, int flags) override {
        while (!poll(toTimespan(std::min<Clock::duration>(timeLeft(), CUTOFF_CHECK)), SELECT_READ | SELECT_ERROR)) {
        }
        return Poco::Net::StreamSocketImpl::receiveBytes(buffer, length, flags);
    }

private:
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
    // Only the session's thread sets and reads it.
    Clock::time_point m_exchangeEnd = Clock::time_point::max();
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
