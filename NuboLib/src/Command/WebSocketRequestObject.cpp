/*
 * Represents a subscription frame sent over a WebSocket: a JSON object with a type, an event URI,
 * optional interval and update limit in milliseconds, authorization and an autosubscribe flag.
 * Incoming frames arrive as text or as JSON objects and are validated in initFromJsonObject;
 * outgoing ones are built from parts by the field constructor. In both cases the event URI goes
 * through the inherited request parsing, so its path and query become criteria. Interval and
 * update limit fall back to defaults when unset, and timeRangeError reports values outside 0 to
 * MAX_TIME_MS.
 */
#include "Nubo/Command/WebSocketRequestObject.h"

#include <algorithm>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

const std::string WebSocketRequestObject::FIELD_TYPE = "type";
const std::string WebSocketRequestObject::FIELD_EVENT = "event";
const std::string WebSocketRequestObject::FIELD_SUBSCRIPTION_INTERVAL = "interval";
const std::string WebSocketRequestObject::FIELD_SUBSCRIPTION_UPDATE_LIMIT = "updatelimit";
const std::string WebSocketRequestObject::FIELD_AUTHORIZATION = "Authorization";
const std::string WebSocketRequestObject::FIELD_AUTOSUBSCRIBE = "autosubscribe";
const std::string WebSocketRequestObject::FIELD_DATA = "data";
const std::string WebSocketRequestObject::FIELD_ERROR = "error";
const std::string WebSocketRequestObject::TYPE_SUBSCRIBE = "subscribe";
const std::string WebSocketRequestObject::TYPE_UNSUBSCRIBE = "unsubscribe";
const std::string WebSocketRequestObject::TYPE_DATA = "data";

namespace {
/// Reads an optional integer member; false when it is present and no integer.
bool readInteger(const Poco::JSON::Object& object, const std::string& key, Poco::Optional<Poco::Int64>& out) {
    // An absent member counts as success and leaves out unchanged.
    if (!object.has(key)) return true;
    const Poco::Dynamic::Var value = object.get(key);
    // Null, text, floating-point and boolean values are all refused.
    if (value.isEmpty() || !value.isInteger() || value.isBoolean()) return false;
    out = value.convert<Poco::Int64>();
    return true;
}

bool inTimeRange(const Poco::Optional<Poco::Int64>& ms) {
    // An unset value is in range, while -1 or MAX_TIME_MS + 1 is not.
    return !ms.isSpecified() || (ms.value() >= 0 && ms.value() <= MAX_TIME_MS);
}

/// Out-of-range values are refused before any subscription uses them; held
/// to the range here, the multiplication cannot overflow either way.
Poco::Timespan timeSpanOf(long ms) {
    // Timespan counts microseconds, hence the factor 1000; for example 250 ms becomes 250000.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(std::clamp(ms, 0L, MAX_TIME_MS)) * 1000);
}

/// The object a frame text holds, null for anything else.
Poco::SharedPtr<Poco::JSON::Object> parseFrame(const std::string& text) {
    // Empty text, invalid JSON, a top-level array or scalar, and an empty object all give null,
    // and parse errors are swallowed.
    if (text.empty()) return nullptr;
    try {
        const Poco::Dynamic::Var parsed = Nubo::Util::JSONTools::parse(text);
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) return nullptr;
        Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        if (object.isNull() || object->size() == 0) return nullptr;
        return object;
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}
}  // namespace

WebSocketRequestObject::WebSocketRequestObject() = default;

WebSocketRequestObject::WebSocketRequestObject(const std::string& text) {
    Poco::SharedPtr<Poco::JSON::Object> object = parseFrame(text);
    // Text that yields no object leaves the request without a frame object.
    if (!object.isNull()) initFromJsonObject(object);
}

WebSocketRequestObject::WebSocketRequestObject(const Poco::SharedPtr<Poco::JSON::Object>& object) {
    initFromJsonObject(object);
}

WebSocketRequestObject::WebSocketRequestObject(const std::string& type, const std::string& event,
                                               const Poco::Optional<long>& interval,
                                               const Poco::Optional<long>& updateLimit,
                                               const std::string* authorization, bool autoSubscribe)
    : m_object(new Poco::JSON::Object(0)), m_type(type), m_event(event), m_autoSubscribe(autoSubscribe) {
    // Each value is stored both in the fields and in the frame object, so the frame text matches
    // what the getters return.
    if (interval.isSpecified()) m_interval = static_cast<Poco::Int64>(interval.value());
    if (updateLimit.isSpecified()) m_updateLimit = static_cast<Poco::Int64>(updateLimit.value());
    // Validity here needs only a non-empty type and event; time ranges are checked separately
    // through timeRangeError.
    m_valid = !type.empty() && !event.empty();
    m_object->set(FIELD_TYPE, type);
    m_object->set(FIELD_EVENT, event);
    if (m_interval.isSpecified()) m_object->set(FIELD_SUBSCRIPTION_INTERVAL, m_interval.value());
    if (m_updateLimit.isSpecified()) m_object->set(FIELD_SUBSCRIPTION_UPDATE_LIMIT, m_updateLimit.value());
    if (authorization != nullptr) {
        m_authorization = *authorization;
        m_object->set(FIELD_AUTHORIZATION, m_authorization);
    }
    if (autoSubscribe) m_object->set(FIELD_AUTOSUBSCRIBE, true);
    // The event is parsed as a request, so its path and query criteria apply to the subscription.
    initializeFromUri(m_event);
}

// A stringify and parse round trip gives the request its own deep copy, independent of the
// caller's object; if parsing fails, an empty object is used instead.
void WebSocketRequestObject::copyAndInitFromJsonObject(const Poco::JSON::Object& object) {
    std::ostringstream text;
    object.stringify(text, 0);
    Poco::SharedPtr<Poco::JSON::Object> copy = parseFrame(text.str());
    initFromJsonObject(copy.isNull() ? Poco::SharedPtr<Poco::JSON::Object>(new Poco::JSON::Object(0)) : copy);
}

void WebSocketRequestObject::initFromJsonObject(const Poco::SharedPtr<Poco::JSON::Object>& object) {
    // Validity is cleared first, so every early return or exception leaves the request invalid.
    m_valid = false;
    // The object is adopted without copying, so later setEvent writes go into the caller's object.
    m_object = object;
    if (object.isNull()) return;
    try {
        m_type = object->get(FIELD_TYPE).convert<std::string>();
        m_event = Poco::URI(object->get(FIELD_EVENT).convert<std::string>());
        initializeFromUri(m_event);
        // Both integers are read before the results are combined, so a bad interval does not skip
        // reading the update limit.
        bool good = readInteger(*object, FIELD_SUBSCRIPTION_INTERVAL, m_interval);
        good = readInteger(*object, FIELD_SUBSCRIPTION_UPDATE_LIMIT, m_updateLimit) && good;
        if (object->has(FIELD_AUTHORIZATION)) {
            m_authorization = object->get(FIELD_AUTHORIZATION).convert<std::string>();
        }
        if (object->has(FIELD_AUTOSUBSCRIBE)) {
            const Poco::Dynamic::Var flag = object->get(FIELD_AUTOSUBSCRIBE);
            // A non-boolean autosubscribe returns early, with the request still invalid.
            if (!flag.isBoolean()) return;
            m_autoSubscribe = flag.extract<bool>();
        }
        m_valid = good;
    } catch (const Poco::Exception&) {
        m_valid = false;
    }
}

void WebSocketRequestObject::setEvent(const Poco::URI& event) {
    m_event = event;
    if (m_object.isNull()) throw Poco::NullPointerException("request without frame object");
    // The frame text and the parsed criteria are both updated to follow the new event.
    m_object->set(FIELD_EVENT, event.toString());
    initializeFromUri(event);
}

// An interval of 0 counts as unset, so getInterval then falls back to DEFAULT_INTERVAL_MS.
bool WebSocketRequestObject::hasInterval() const { return m_interval.isSpecified() && m_interval.value() != 0; }

long WebSocketRequestObject::getInterval() const {
    return hasInterval() ? static_cast<long>(m_interval.value()) : DEFAULT_INTERVAL_MS;
}

// Goes through timeSpanOf, so an out-of-range interval is clamped rather than overflowing.
Poco::Timespan WebSocketRequestObject::getIntervalTimeSpan() const { return timeSpanOf(getInterval()); }

long WebSocketRequestObject::getUpdateLimit() const {
    // Without an update limit, DEFAULT_UPDATELIMT_MS is returned.
    return hasUpdateLimit() ? static_cast<long>(m_updateLimit.value()) : DEFAULT_UPDATELIMT_MS;
}

Poco::Timespan WebSocketRequestObject::getUpdateLimitTimeSpan() const { return timeSpanOf(getUpdateLimit()); }

// Only the first out-of-range field is reported, and an empty result means both are in range; for
// example, an interval of -5 yields "interval must be between 0 and " followed by MAX_TIME_MS and
// " ms.".
std::string WebSocketRequestObject::timeRangeError() const {
    const std::string range = " must be between 0 and " + std::to_string(MAX_TIME_MS) + " ms.";
    if (!inTimeRange(m_interval)) return FIELD_SUBSCRIPTION_INTERVAL + range;
    if (!inTimeRange(m_updateLimit)) return FIELD_SUBSCRIPTION_UPDATE_LIMIT + range;
    return std::string();
}

}  // namespace Command
}  // namespace Nubo
