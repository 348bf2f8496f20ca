#pragma once
// A WebSocket request frame: subscribe or unsubscribe to an event URI, with
// optional interval, update limit, authorization and auto-subscription.

#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/Optional.h>
#include <Poco/SharedPtr.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "Nubo/Command/RequestBase.h"

namespace Nubo {

/// No periodic updates.
constexpr long DEFAULT_INTERVAL_MS = 0;
/// The update limit when a frame names none.
constexpr long DEFAULT_UPDATELIMT_MS = 30;
/// The largest "interval" and "updatelimit" a subscription accepts.
constexpr long MAX_TIME_MS = 2147483647;

namespace Command {

/// A frame parsed from text is valid, with its fields set, or invalid;
/// parsing never throws. Copies share the frame's JSON object.
class WebSocketRequestObject : public RequestBase {
public:
    static const std::string FIELD_TYPE;
    static const std::string FIELD_EVENT;
    static const std::string FIELD_SUBSCRIPTION_INTERVAL;
    static const std::string FIELD_SUBSCRIPTION_UPDATE_LIMIT;
    static const std::string FIELD_AUTHORIZATION;
    static const std::string FIELD_AUTOSUBSCRIBE;
    static const std::string FIELD_DATA;
    static const std::string FIELD_ERROR;
    static const std::string TYPE_SUBSCRIBE;
    static const std::string TYPE_UNSUBSCRIBE;
    static const std::string TYPE_DATA;

    WebSocketRequestObject();
    explicit WebSocketRequestObject(const std::string& text);
    explicit WebSocketRequestObject(const Poco::SharedPtr<Poco::JSON::Object>& object);
    /// Builds a frame; an event text that is no URI throws Poco's exception.
    WebSocketRequestObject(const std::string& type, const std::string& event, const Poco::Optional<long>& interval,
                           const Poco::Optional<long>& updateLimit, const std::string* authorization,
                           bool autoSubscribe);
    WebSocketRequestObject(const WebSocketRequestObject&) = default;
    WebSocketRequestObject& operator=(const WebSocketRequestObject&) = default;
    ~WebSocketRequestObject() override = default;

    /// Parses a deep copy of `object`, which the request then owns alone.
    void copyAndInitFromJsonObject(const Poco::JSON::Object& object);
    void initFromJsonObject(const Poco::SharedPtr<Poco::JSON::Object>& object);
    /// Throws `Poco::NullPointerException` without a frame object (after
    /// storing the URI).
    void setEvent(const Poco::URI& event);

    bool hasInterval() const;
    long getInterval() const;
    /// Held to 0 to `MAX_TIME_MS`, so that no value of a frame overflows.
    Poco::Timespan getIntervalTimeSpan() const;
    bool hasUpdateLimit() const { return m_updateLimit.isSpecified(); }
    long getUpdateLimit() const;
    /// Held to 0 to `MAX_TIME_MS`, like the interval's.
    Poco::Timespan getUpdateLimitTimeSpan() const;
    /// The refusal text for the first of "interval" and "updatelimit" that
    /// lies outside 0 to `MAX_TIME_MS`; empty when both are absent or fit.
    std::string timeRangeError() const;

    bool isValid() const { return m_valid; }
    const std::string& getType() const { return m_type; }
    const Poco::URI& getEvent() const { return m_event; }
    Poco::SharedPtr<Poco::JSON::Object> getJsonObject() const { return m_object; }
    const std::string& getAuthorization() const { return m_authorization; }
    bool isAutoSubscribe() const { return m_autoSubscribe; }

protected:
    /// Lets go of the frame's JSON object; the fields read from it stay. For
    /// a request kept long after its frame was handled, which needs no JSON
    /// object of its own (`setEvent` then throws as for a request without
    /// one).
    void releaseJsonObject() { m_object = nullptr; }

private:
    bool m_valid = false;
    Poco::SharedPtr<Poco::JSON::Object> m_object;
    std::string m_type;
    Poco::URI m_event;
    Poco::Optional<Poco::Int64> m_interval;
    Poco::Optional<Poco::Int64> m_updateLimit;
    std::string m_authorization;
    bool m_autoSubscribe = false;
};

}  // namespace Command
}  // namespace Nubo
