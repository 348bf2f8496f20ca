/*
 * Copies a websocket request together with the local and peer socket addresses, and records an
 * error code and message when it is cancelled.
 */
#include "SubscriptionHandling/SubscriptionRequest.h"

namespace Nubo {
namespace Service {

SubscriptionRequest::SubscriptionRequest(const Nubo::Command::WebSocketRequestObject& request,
                                         const Poco::Net::SocketAddress& local, const Poco::Net::SocketAddress& peer)
    : Nubo::Command::WebSocketRequestObject(request), m_localAddress(local), m_peerAddress(peer) {}

// Only stores the error and the message; a later cancel overwrites both.
void SubscriptionRequest::cancel(SubscriptionError error, const std::string& message) {
    m_error = error;
    m_errorMessage = message;
}

}  // namespace Service
}  // namespace Nubo
