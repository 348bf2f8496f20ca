#pragma once
// A WebSocket frame the service sends: the answer to a request, a data
// update or an error, built on the response envelope.

#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Command/WebSocketRequestObject.h"

namespace Nubo {
namespace Command {

class WebSocketResponseObject : public ResponseObject {
public:
    static const std::string TYPE_SUBSCRIBE;
    static const std::string TYPE_UNSUBSCRIBE;
    static const std::string TYPE_DATA;
    static const std::string TYPE_ERROR;
    static const std::string FIELD_TYPE;
    static const std::string FIELD_EVENT;

    enum RequestError {
        ALREADY_CONNECTED = 0,
        NOT_A_ROOT_URL = 1,
        NO_DATA = 2,
        BAD_SUBSCRIPTION = 3,
        EXPAND_NOT_ALLOWED = 4,
        NOTHING_TO_UNSUBSCRIBE = 5,
        INVALID_OFFSET = 6
    };

    /// {"status":"ok"}; invalid.
    WebSocketResponseObject();
    /// The answer to a subscribe or unsubscribe request.
    explicit WebSocketResponseObject(const WebSocketRequestObject& request);
    /// A data frame without "type".
    WebSocketResponseObject(const WebSocketRequestObject& request, const Poco::SharedPtr<Poco::JSON::Array>& data);
    /// An error frame with code and message and no "status".
    WebSocketResponseObject(const WebSocketRequestObject& request, unsigned short code, const std::string& message);
    /// The error frame of `error` (its fixed code and text); the detail goes
    /// to the warning log only. 0 and 1 throw `Poco::NotImplementedException`.
    WebSocketResponseObject(const WebSocketRequestObject& request, RequestError error, const std::string& detail);
    WebSocketResponseObject(const WebSocketResponseObject& other);
    WebSocketResponseObject& operator=(const WebSocketResponseObject& other);
    ~WebSocketResponseObject() override = default;

    /// "data" also renews the time stamp.
    void setType(const std::string& type);
    void setEvent(const Poco::URI& event);
    void setMessage(const std::string& message);
    /// Error status, then type "error"; "status" and "timestamp" removed.
    void setError(Poco::Net::HTTPResponse::HTTPStatus status, const std::string& message);
    /// Takes the source's "data" (shared) as a data frame.
    void setData(const ResponseObject* source);
    void resetPagingObject();

    bool isValid() const { return m_valid; }
    /// Throws `Poco::InvalidAccessException` when there is no "type".
    std::string getType() const;
    std::string getMessage() const;
    std::string getData() const;
    Poco::URI getEvent() const;
    Poco::Int64 getTimestamp() const;
    std::string toJsonString() const;

    /// A valid frame with the members of a JSON object text; invalid (and an
    /// error log for a non-empty text) otherwise.
    static WebSocketResponseObject fromJsonString(const std::string& text);

private:
    bool m_valid = false;
};

}  // namespace Command
}  // namespace Nubo
