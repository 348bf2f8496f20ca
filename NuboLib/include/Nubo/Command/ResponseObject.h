#pragma once
// The JSON envelope of every NuBo answer: status, error code and message,
// data, paging and time stamp.

#include <ostream>
#include <string>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Command {

/// Owns the envelope object (written compact, keys in byte order) and its
/// status members. One thread at a time; nested data is shared, not copied.
class StatusObject {
public:
    /// Error codes beyond the HTTP statuses; none is defined yet.
    enum AdditionalJsonErrorCodes {};

    static const std::string FIELD_STATUS;
    static const std::string FIELD_MESSAGE;
    static const std::string FIELD_ERROR_CODE;
    static const std::string STATUS_OK;
    static const std::string STATUS_ERROR;
    static const std::string STATUS_NONE;

    /// "status" "ok".
    StatusObject();
    /// The error envelope.
    StatusObject(int code, const std::string& message);
    virtual ~StatusObject() = default;

    /// The envelope object itself, not a copy.
    Poco::SharedPtr<Poco::JSON::Object> getObject() const { return m_object; }

    /// The empty text removes "status".
    void setStatus(const std::string& status);
    /// `STATUS_NONE` when there is no "status"; a non-text status throws
    /// `Poco::BadCastException`.
    std::string getStatus() const;
    void setErrorStatus(int code, const std::string& message);
    void setErrorStatus(Poco::Net::HTTPResponse::HTTPStatus code, const std::string& message);
    void setErrorStatus(AdditionalJsonErrorCodes code, const std::string& message);

protected:
    Poco::SharedPtr<Poco::JSON::Object> m_object;
};

/// The envelope with data, paging, time stamp and free members.
class ResponseObject : public StatusObject {
public:
    static const std::string FIELD_DATA;
    static const std::string FIELD_PAGING;
    static const std::string FIELD_TIMESTAMP;
    static const std::string FIELD_SERVICE;
    static const std::string FIELD_PAGING_OFFSET_ID;
    static const std::string FIELD_PAGING_OFFSET;
    static const std::string FIELD_PAGING_LIMIT;
    static const std::string FIELD_PAGING_TOTAL;
    static const std::string FIELD_PAGING_TOTAL_PAGES;
    static const std::string FIELD_PAGING_PREVIOUS;
    static const std::string FIELD_PAGING_NEXT;

    ResponseObject();
    ResponseObject(int code, const std::string& message);
    /// Status "ok", a time stamp and the data (shared).
    explicit ResponseObject(const Poco::SharedPtr<Poco::JSON::Array>& data);
    explicit ResponseObject(const Poco::SharedPtr<Poco::JSON::Object>& data);
    ResponseObject(const ResponseObject& other);
    ResponseObject& operator=(const ResponseObject& other);
    ~ResponseObject() override = default;

    /// Null changes nothing; otherwise sets "data" and renews the time stamp.
    void setData(const Poco::SharedPtr<Poco::JSON::Array>& data);
    /// As above; an object with a "data" member is unwrapped to that member.
    void setData(const Poco::SharedPtr<Poco::JSON::Object>& data);
    /// Null changes nothing; the time stamp stays.
    void setPaging(const Poco::SharedPtr<Poco::JSON::Object>& paging);
    void setTimeStamp();
    void setCustomField(const std::string& key, const Poco::Dynamic::Var& value);

    bool hasData() const;
    Poco::SharedPtr<Poco::JSON::Array> getDataAsJsonArray() const;
    Poco::SharedPtr<Poco::JSON::Object> getDataAsJsonObject() const;
    Poco::SharedPtr<Poco::JSON::Object> getPaging() const;
    std::string getPagingString() const;

    /// Replaces every member by the source's members (values shared).
    void copy(const Poco::JSON::Object* source);
    void copy(const ResponseObject& other);
    /// `copy`, then a time stamp when the copy has none. Null throws
    /// `Poco::NullPointerException` "Invalid response object".
    void copyObject(const Poco::JSON::Object* source);
    void copyObject(const ResponseObject* other);
};

std::ostream& operator<<(std::ostream& out, const ResponseObject& response);
/// Null throws `Poco::NullPointerException` "Invalid response object".
std::ostream& operator<<(std::ostream& out, const ResponseObject* response);

}  // namespace Command
}  // namespace Nubo
