#include "Nubo/Net/WebsocketReactor.h"

namespace Nubo {
namespace Net {

WebsocketReactor::WebsocketReactor(std::function<void()> betweenRounds)
    : m_betweenRounds(std::move(betweenRounds)), m_timeoutProbe(new Poco::Net::TimeoutNotification(this)) {}

WebsocketReactor::~WebsocketReactor() = default;

void WebsocketReactor::addEventHandler(const Poco::Net::Socket& socket, const Poco::AbstractObserver& observer) {
    if (observer.accepts(m_timeoutProbe.get())) m_timeoutObserved = true;
    Poco::Net::SocketReactor::addEventHandler(socket, observer);
}

void WebsocketReactor::onBusy() {
    Poco::Net::SocketReactor::onBusy();
    m_betweenRounds();
}

void WebsocketReactor::onTimeout() {
    // The library's hook does nothing but offer a `TimeoutNotification` to
    // the handlers of every registered socket, one after the other, and the
    // library calls it after every round in which no socket was readable:
    // for each frame written, a walk over every open connection. With no
    // handler that accepts the notification, the walk would reach nobody,
    // and leaving it out is safe. Its documentation asks an override to call
    // it, so it is called as soon as a handler that accepts it has been
    // registered (the registration notes that, and no handler escapes it).
    if (m_timeoutObserved) Poco::Net::SocketReactor::onTimeout();
    m_betweenRounds();
}

}  // namespace Net
}  // namespace Nubo
