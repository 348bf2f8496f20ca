#pragma once
// A connection to the service registry whose exchanges are bounded in time
// and in size, whatever the registry sends or withholds.

#include <cstddef>
#include <istream>
#include <string>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>

#include "Service/ServiceRegistryAbstraction.h"

namespace Nubo {
namespace Service {

/// The longest answer taken from the registry: its body, and on a
/// `RegistrySession` all it sends for one request, interim answers ("100
/// Continue") and head included. Its answers are a few hundred bytes; one
/// that goes on is no answer of a working registry.
constexpr std::size_t MAX_REGISTRY_ANSWER = 64 * 1024;

/// Reads an answer's body whole. A body longer than MAX_REGISTRY_ANSWER, or
/// one whose reading fails (a time-out, a cut-off), throws a
/// `Poco::Exception`; its rest is then left unread, and the connection must
/// not carry another request.
std::string readRegistryAnswer(std::istream& body);

/// An HTTP client session to `endpoint`. Each exchange, from its request to
/// the last byte of its answer, ends with a `Poco::TimeoutException` when
/// it takes longer than the session's time-out (`getTimeout`, Poco's 60 s
/// unless set): a registry that trickles its answer would never let a
/// single receive time out. It also ends so, within a tenth of a second,
/// once the endpoint's cut-off passes, in whichever phase it waits: the
/// connect (which otherwise keeps its own time-out, Poco's 30 s unless set),
/// the request or the answer. More than MAX_REGISTRY_ANSWER bytes received
/// for one request end it with a `Poco::Net::MessageException`.
///
/// Threading: one thread at a time uses the session; the cut-off may be
/// brought forward from any thread.
class RegistrySession : public Poco::Net::HTTPClientSession {
public:
    explicit RegistrySession(const RegistryEndpoint& endpoint);

    /// Starts the clock of an exchange.
    std::ostream& sendRequest(Poco::Net::HTTPRequest& request) override;

private:
    class Socket;
    RegistrySession(const RegistryEndpoint& endpoint, Socket* socket);

    /// Owned by the session's socket, which keeps it across reconnections.
    Socket& m_socket;
};

}  // namespace Service
}  // namespace Nubo
