#pragma once
// Shared pieces of the service run time's tests: a scripted data source,
// loopback WebSocket connections and their received frames.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/NetException.h>

#include "CaptureChannel.h"
#include "Nubo/Command/WebSocketRequestObject.h"
#include "SubscriptionHandling/SubscriptionEvents.h"
#include "SubscriptionHandling/SubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionTrigger.h"
#include "WebsocketTestSupport.h"

namespace service_testing {

using ac::com::runtime::testing::eventually;
using Nubo::Command::WebSocketRequestObject;
using Nubo::Command::WebSocketResponseObject;
using Nubo::Service::FramePtr;
using Nubo::Service::SubscriptionObject;
using Nubo::Service::SubscriptionObjectPtr;

inline Poco::JSON::Object::Ptr parseObject(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

/// A data source over a table of path → JSON data (an object for elements,
/// an array for lists). Paths are compared without query and fragment, but
/// an entry set for a path with its query (a page of a list, say) is taken
/// first for a request of that path and query.
class FakeDataSource : public Nubo::Service::ISubscriptionInterface {
public:
    void set(const std::string& path, const std::string& json) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data[path] = json;
    }
    void setError(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors[path] = true;
    }
    /// Fetches of exactly this path and query throw (until `on` is false).
    void setThrowing(const std::string& path, bool on = true) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (on) {
            m_throwing[path] = true;
        } else {
            m_throwing.erase(path);
        }
    }
    void refuseWith(int code) { m_refuse = code; }
    int fetches(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fetches[path];
    }

    bool fetchData(const Nubo::Service::SubscriptionRequest& subscription, WebSocketResponseObject& frame) const override {
        const std::string path = subscription.getUri().getPath();
        std::string json;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_fetches[path];
            if (m_throwing.count(subscription.getUri().getPathAndQuery()) != 0) throw Poco::IllegalStateException("fetch failed");
            if (m_errors.count(path) != 0) {
                frame.setError(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "element not found");
                return true;
            }
            auto it = m_data.find(subscription.getUri().getPathAndQuery());
            if (it == m_data.end()) it = m_data.find(path);
            if (it == m_data.end()) return false;
            json = it->second;
        }
        Poco::Dynamic::Var value = Poco::JSON::Parser().parse(json);
        if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
            frame.ResponseObject::setData(value.extract<Poco::JSON::Array::Ptr>());
        } else {
            frame.ResponseObject::setData(value.extract<Poco::JSON::Object::Ptr>());
        }
        return true;
    }
    void checkNewSubscription(Nubo::Service::SubscriptionSubscribingEventPayload& payload) override {
        if (m_refuse != 0) payload.subscription->cancel(static_cast<Nubo::Service::SubscriptionError>(m_refuse.load()),
                                                        "refused by source");
    }
    void sendUpdate(SubscriptionObject*& subscription) override {
        if (subscription != nullptr) subscription->subscribedDataChanged(FramePtr());
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_data;
    std::map<std::string, bool> m_errors;
    std::map<std::string, bool> m_throwing;
    mutable std::map<std::string, int> m_fetches;
    std::atomic<int> m_refuse{0};
};

/// A trigger over the scripted data source.
class TestTrigger : public Nubo::Service::SubscriptionTrigger {
public:
    explicit TestTrigger(FakeDataSource& source) : m_source(source) {}
    bool fetchData(const Nubo::Service::SubscriptionRequest& s, WebSocketResponseObject& frame) const override {
        return m_source.fetchData(s, frame);
    }
    void checkNewSubscription(Nubo::Service::SubscriptionSubscribingEventPayload& payload) override {
        ++checked;
        m_source.checkNewSubscription(payload);
    }
    std::atomic<int> checked{0};

private:
    FakeDataSource& m_source;
};

/// A client connection and the server-side handle of it.
struct Client {
    Poco::Net::WebSocket socket;
    Nubo::Net::WebSocketProxy proxy;

    /// The next text frame as JSON; null when none came within `limit`.
    Poco::JSON::Object::Ptr next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        socket.setReceiveTimeout(Poco::Timespan(static_cast<long>(limit.count()) * 1000));
        try {
            net_testing::ClientFrame frame = net_testing::receive(socket);
            if (frame.payload.empty()) return Poco::JSON::Object::Ptr();
            return parseObject(frame.payload);
        } catch (const Poco::TimeoutException&) {
            return Poco::JSON::Object::Ptr();
        }
    }
    /// True when no frame arrives within `limit`.
    bool silentFor(std::chrono::milliseconds limit) { return next(limit).isNull(); }
    void send(const std::string& text) { socket.sendFrame(text.data(), static_cast<int>(text.size())); }
};

/// Loopback WebSocket connections served by one connection manager.
class Connections {
public:
    Client connect() {
        Poco::Net::WebSocket socket = m_server.connect();
        return Client{socket, m_server.proxy(m_count++)};
    }
    net_testing::WebsocketServer& server() { return m_server; }

private:
    net_testing::WebsocketServer m_server;
    std::size_t m_count = 0;
};

/// "type event" of each of the next `count` frames, fewer when one did not
/// come within `limit`.
inline std::vector<std::string> frameSummaries(Client& client, std::size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        Poco::JSON::Object::Ptr frame = client.next(limit);
        if (frame.isNull()) break;
        out.push_back(frame->getValue<std::string>("type") + " " + frame->getValue<std::string>("event"));
    }
    return out;
}

inline WebSocketRequestObject subscribeFrame(const std::string& event, const std::string& extra = "") {
    return WebSocketRequestObject("{\"type\":\"subscribe\",\"event\":\"" + event + "\"" + extra + "}");
}

}  // namespace service_testing
