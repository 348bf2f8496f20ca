/*
 * Builds and reads the JSON frames that answer a web-socket request, each held as members of the
 * inherited m_object. The constructors make a plain acknowledgement, a data reply or an error
 * reply from a request. The RequestError form of the error reply maps the enum to a numeric code
 * and a text through errorText. Setters write single members, and the type setter adds a timestamp
 * for data frames. Getters read members back and throw when a required one is absent. toJsonString
 * and fromJsonString turn the whole frame into text and back, and a parsed frame is marked valid
 * only when the text held a non-empty JSON object.
 */
#include "Nubo/Command/WebSocketResponseObject.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include "LibraryLog.h"
#include "Nubo/Net/HttpLogText.h"

namespace Nubo {
namespace Command {

namespace {
const char* const LOG_SOURCE = "NuboLib/src/Command/WebSocketResponseObject";

struct ErrorText {
    unsigned short code;
    const char* text;
};

// Maps each RequestError to the code and text of an error frame. ALREADY_CONNECTED and
// NOT_A_ROOT_URL throw NotImplementedException instead, so no error frame can be built for them.
// NO_DATA and any value not listed give 400 "No data".
ErrorText errorText(WebSocketResponseObject::RequestError error) {
    switch (error) {
        case WebSocketResponseObject::ALREADY_CONNECTED:
            throw Poco::NotImplementedException("websocket::sendError alreadyConnected");
        case WebSocketResponseObject::NOT_A_ROOT_URL:
            throw Poco::NotImplementedException("websocket::sendError notARootURL");
        case WebSocketResponseObject::BAD_SUBSCRIPTION:
            return {400, "Bad subscription."};
        case WebSocketResponseObject::EXPAND_NOT_ALLOWED:
            return {400,
                    "Expand is only allowed on elements with the maximum expand level 3. For service or resource the "
                    "expand is restricted to level 0."};
        case WebSocketResponseObject::NOTHING_TO_UNSUBSCRIBE:
            return {404, "There was no subscription to unsubscribe."};
        case WebSocketResponseObject::INVALID_OFFSET:
            return {404, "Subscriptions are not allowed with invalid offset."};
        case WebSocketResponseObject::NO_DATA:
        default:
            return {400, "No data"};
    }
}

// A JSON string member comes back without its quotes, while any other value is written as compact
// JSON: the number 3 gives "3" and an array with "a" gives ["a"] with the quotes kept. Callers
// check has() first, so the key is present.
std::string memberText(const Poco::JSON::Object& object, const std::string& key) {
    const Poco::Dynamic::Var value = object.get(key);
    if (value.isString()) return value.extract<std::string>();
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(value, out, 0);
    return out.str();
}
}  // namespace

const std::string WebSocketResponseObject::TYPE_SUBSCRIBE = "subscribe";
const std::string WebSocketResponseObject::TYPE_UNSUBSCRIBE = "unsubscribe";
const std::string WebSocketResponseObject::TYPE_DATA = "data";
const std::string WebSocketResponseObject::TYPE_ERROR = "error";
const std::string WebSocketResponseObject::FIELD_TYPE = "type";
const std::string WebSocketResponseObject::FIELD_EVENT = "event";

WebSocketResponseObject::WebSocketResponseObject() = default;

// Echoes the request's type and event and marks the status OK. When the request type is "data",
// setType also stamps the time.
WebSocketResponseObject::WebSocketResponseObject(const WebSocketRequestObject& request) : m_valid(true) {
    setType(request.getType());
    setEvent(request.getEvent());
    setStatus(STATUS_OK);
}

// The base class takes the data array. This constructor sets the status and event but sets no type
// itself.
WebSocketResponseObject::WebSocketResponseObject(const WebSocketRequestObject& request,
                                                 const Poco::SharedPtr<Poco::JSON::Array>& data)
    : ResponseObject(data), m_valid(true) {
    setStatus(STATUS_OK);
    setEvent(request.getEvent());
}

// The status member is removed last, so an error frame carries the error code but no status.
WebSocketResponseObject::WebSocketResponseObject(const WebSocketRequestObject& request, unsigned short code,
                                                 const std::string& message)
    : m_valid(true) {
    setType(TYPE_ERROR);
    m_object->set(FIELD_ERROR_CODE, code);
    setEvent(request.getEvent());
    setMessage(message);
    m_object->remove(FIELD_STATUS);
}

// errorText is evaluated again for the code, for the text and for the log. For an enum that
// throws, the first call fails before any member is written. The detail is appended with no
// separator, so "Bad subscription." plus "x" logs "Bad subscription.x".
WebSocketResponseObject::WebSocketResponseObject(const WebSocketRequestObject& request, RequestError error,
                                                 const std::string& detail)
    : WebSocketResponseObject(request, errorText(error).code, errorText(error).text) {
    NUBOLIB_LOG(4, LOG_SOURCE, std::string(errorText(error).text) + detail);
}

WebSocketResponseObject::WebSocketResponseObject(const WebSocketResponseObject& other)
    : ResponseObject(other), m_valid(other.m_valid) {}

WebSocketResponseObject& WebSocketResponseObject::operator=(const WebSocketResponseObject& other) {
    ResponseObject::operator=(other);
    m_valid = other.m_valid;
    return *this;
}

void WebSocketResponseObject::setType(const std::string& type) {
    m_object->set(FIELD_TYPE, type);
    if (type == TYPE_DATA) setTimeStamp();
}

void WebSocketResponseObject::setEvent(const Poco::URI& event) { m_object->set(FIELD_EVENT, event.toString()); }

void WebSocketResponseObject::setMessage(const std::string& message) { m_object->set(FIELD_MESSAGE, message); }

// setErrorStatus fills the base fields first, then the frame is turned into an error frame. The
// status and any timestamp left from an earlier data type are dropped, so the frame keeps the
// message and type.
void WebSocketResponseObject::setError(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& message) {
    setErrorStatus(status, message);
    setType(TYPE_ERROR);
    m_object->remove(FIELD_STATUS);
    m_object->remove(FIELD_TIMESTAMP);
}

// A null source throws, and a source without data leaves this frame unchanged. Data that is
// neither a JSON object nor an array, in pointer or value form, throws BugcheckException. Storing
// the data sets the type to "data", which also stamps the time.
void WebSocketResponseObject::setData(const ResponseObject* source) {
    if (source == nullptr) throw Poco::NullPointerException("Invalid response object");
    if (!source->hasData()) return;
    const Poco::Dynamic::Var data = source->getObject()->get(FIELD_DATA);
    if (data.type() != typeid(Poco::JSON::Object::Ptr) && data.type() != typeid(Poco::JSON::Array::Ptr) &&
        data.type() != typeid(Poco::JSON::Object) && data.type() != typeid(Poco::JSON::Array)) {
        throw Poco::BugcheckException("Invalid response object");
    }
    m_object->set(FIELD_DATA, data);
    setType(TYPE_DATA);
}

void WebSocketResponseObject::resetPagingObject() { m_object->remove(FIELD_PAGING); }

// Throws InvalidAccessException when the member is missing, while getMessage and getData below
// return an empty string instead.
std::string WebSocketResponseObject::getType() const {
    if (!m_object->has(FIELD_TYPE)) throw Poco::InvalidAccessException("frame without type");
    return memberText(*m_object, FIELD_TYPE);
}

std::string WebSocketResponseObject::getMessage() const {
    return m_object->has(FIELD_MESSAGE) ? memberText(*m_object, FIELD_MESSAGE) : std::string();
}

std::string WebSocketResponseObject::getData() const {
    return m_object->has(FIELD_DATA) ? memberText(*m_object, FIELD_DATA) : std::string();
}

Poco::URI WebSocketResponseObject::getEvent() const {
    if (!m_object->has(FIELD_EVENT)) throw Poco::InvalidAccessException("frame without event");
    // setEvent stored the URI as text, so it is parsed back into a URI here.
    return Poco::URI(m_object->get(FIELD_EVENT).convert<std::string>());
}

// Converts the stored member to a 64-bit integer and throws when no timestamp was set.
Poco::Int64 WebSocketResponseObject::getTimestamp() const {
    if (!m_object->has(FIELD_TIMESTAMP)) throw Poco::InvalidAccessException("frame without timestamp");
    return m_object->get(FIELD_TIMESTAMP).convert<Poco::Int64>();
}

std::string WebSocketResponseObject::toJsonString() const {
    std::ostringstream out;
    m_object->stringify(out, 0);
    return out.str();
}

// Empty text returns the default-constructed frame without touching m_valid.
WebSocketResponseObject WebSocketResponseObject::fromJsonString(const std::string& text) {
    WebSocketResponseObject frame;
    if (text.empty()) return frame;
    Poco::JSON::Object::Ptr parsed;
    try {
        // Parse errors, non-object results such as "[1,2]" or "42", and the empty object "{}" all
        // fall through to the level-3 log and return the default frame.
        const Poco::Dynamic::Var value = Poco::JSON::Parser().parse(text);
        if (value.type() == typeid(Poco::JSON::Object::Ptr)) parsed = value.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        parsed = nullptr;
    }
    if (parsed.isNull() || parsed->size() == 0) {
        NUBOLIB_LOG(3, LOG_SOURCE, "The data '" + Nubo::Net::bodyForLog(text) + "' is not valid for json parsing");
        return frame;
    }
    // Only a non-empty parsed object reaches this point; its members are copied into the frame
    // before it is flagged valid.
    frame.copy(parsed.get());
    frame.m_valid = true;
    return frame;
}

}  // namespace Command
}  // namespace Nubo
