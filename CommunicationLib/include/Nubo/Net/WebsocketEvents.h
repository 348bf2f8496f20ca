#pragma once
// The events of the WebSocket layer and their payloads.

#include <string>

#include <Poco/BasicEvent.h>

namespace Nubo {
namespace Net {

class WebSocketProxy;

/// One received data message.
struct WebsocketDataEventPayload {
    /// The connection; valid while the event is raised (copy it to keep it).
    const WebSocketProxy* proxy = nullptr;
    /// Always empty; passed on unchanged.
    std::string extra;
    /// The message's payload (not empty).
    std::string data;
    /// FIN bit and opcode of the message (129 for a complete text message).
    int flags = 0;
};

/// One removed connection.
struct WebsocketEventPayload {
    const WebSocketProxy* proxy = nullptr;
    /// "PONG timeout", "cycle timeout", "normal shutdown" or empty.
    std::string reason;
};

/// Anything that raises received data: the connection manager and the data
/// object splitter.
class IWebsocketDataEventDispatcher {
public:
    virtual ~IWebsocketDataEventDispatcher() = default;

    Poco::BasicEvent<const WebsocketDataEventPayload> socketDataAvailable;
};

}  // namespace Net
}  // namespace Nubo
