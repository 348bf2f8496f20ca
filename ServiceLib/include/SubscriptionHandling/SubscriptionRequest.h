#pragma once
// A client's subscribe request as the service keeps it: the request, the
// two ends of the connection and the refusal, if any.

#include <cstdint>
#include <string>

#include <Poco/Net/SocketAddress.h>

#include "Nubo/Command/WebSocketRequestObject.h"

namespace Nubo {
namespace Service {

/// An HTTP status; 0 while the subscription is not refused.
using SubscriptionError = std::uint16_t;

/// Refusals are made before a subscription is added: 400 (cannot be added),
/// 403 (expansion level), 404 (no such target) and 503 (a limit reached).
class SubscriptionRequest : public Nubo::Command::WebSocketRequestObject {
public:
    SubscriptionRequest(const Nubo::Command::WebSocketRequestObject& request, const Poco::Net::SocketAddress& local,
                        const Poco::Net::SocketAddress& peer);
    ~SubscriptionRequest() override = default;

    /// Stores the refusal; nothing else (no log, no frame).
    virtual void cancel(SubscriptionError error, const std::string& message);

    SubscriptionError getError() const { return m_error; }
    const std::string& getErrorMessage() const { return m_errorMessage; }
    const Poco::Net::SocketAddress& localAddress() const { return m_localAddress; }
    const Poco::Net::SocketAddress& peerAddress() const { return m_peerAddress; }

private:
    Poco::Net::SocketAddress m_localAddress;
    Poco::Net::SocketAddress m_peerAddress;
    SubscriptionError m_error = 0;
    std::string m_errorMessage;
};

}  // namespace Service
}  // namespace Nubo
