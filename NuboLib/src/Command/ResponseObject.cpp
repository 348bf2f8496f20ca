/*
 * Builds the JSON envelope sent back for commands. StatusObject holds a status field and, for
 * errors, a message and a numeric code; ResponseObject adds data, paging, a millisecond timestamp
 * and custom fields to the same underlying JSON object. Setting data also refreshes the timestamp.
 * Copying replaces every member of this envelope with those of another while keeping this
 * envelope's own JSON instance, and stream output writes the envelope as compact JSON.
 */
#include "Nubo/Command/ResponseObject.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Stringifier.h>

#include "Nubo/Timestamp.h"

namespace Nubo {
namespace Command {

namespace {
const char* const INVALID_RESPONSE = "Invalid response object";
}

const std::string StatusObject::FIELD_STATUS = "status";
const std::string StatusObject::FIELD_MESSAGE = "message";
const std::string StatusObject::FIELD_ERROR_CODE = "code";
const std::string StatusObject::STATUS_OK = "ok";
const std::string StatusObject::STATUS_ERROR = "error";
const std::string StatusObject::STATUS_NONE;

const std::string ResponseObject::FIELD_DATA = "data";
const std::string ResponseObject::FIELD_PAGING = "paging";
const std::string ResponseObject::FIELD_TIMESTAMP = "timestamp";
const std::string ResponseObject::FIELD_SERVICE = "service";
const std::string ResponseObject::FIELD_PAGING_OFFSET_ID = "offsetId";
const std::string ResponseObject::FIELD_PAGING_OFFSET = "offset";
const std::string ResponseObject::FIELD_PAGING_LIMIT = "limit";
const std::string ResponseObject::FIELD_PAGING_TOTAL = "total";
const std::string ResponseObject::FIELD_PAGING_TOTAL_PAGES = "totalPages";
const std::string ResponseObject::FIELD_PAGING_PREVIOUS = "previous";
const std::string ResponseObject::FIELD_PAGING_NEXT = "next";

// A new status object starts as ok; the error constructor replaces this with error status, message
// and code.
StatusObject::StatusObject() : m_object(new Poco::JSON::Object(0)) { setStatus(STATUS_OK); }

StatusObject::StatusObject(int code, const std::string& message) : m_object(new Poco::JSON::Object(0)) {
    setErrorStatus(code, message);
}

void StatusObject::setStatus(const std::string& status) {
    // An empty status removes the field instead of storing empty text, so getStatus then returns
    // STATUS_NONE.
    if (status.empty()) {
        m_object->remove(FIELD_STATUS);
    } else {
        m_object->set(FIELD_STATUS, status);
    }
}

std::string StatusObject::getStatus() const {
    if (!m_object->has(FIELD_STATUS)) return STATUS_NONE;
    const Poco::Dynamic::Var value = m_object->get(FIELD_STATUS);
    // A status stored as another JSON type raises an exception instead of being converted.
    if (!value.isString()) throw Poco::BadCastException("status is not a text");
    return value.extract<std::string>();
}

// Each call overwrites any earlier message and code. setStatus later changes only the status field
// and leaves message and code in place.
void StatusObject::setErrorStatus(int code, const std::string& message) {
    m_object->set(FIELD_STATUS, STATUS_ERROR);
    m_object->set(FIELD_MESSAGE, message);
    m_object->set(FIELD_ERROR_CODE, code);
}

// Both enum overloads forward their numeric value, so HTTP statuses and the additional JSON codes
// share one code field.
void StatusObject::setErrorStatus(Poco::Net::HTTPResponse::HTTPStatus code, const std::string& message) {
    setErrorStatus(static_cast<int>(code), message);
}

void StatusObject::setErrorStatus(AdditionalJsonErrorCodes code, const std::string& message) {
    setErrorStatus(static_cast<int>(code), message);
}

// The default envelope carries only the ok status, with no data and no timestamp.
ResponseObject::ResponseObject() = default;

ResponseObject::ResponseObject(int code, const std::string& message) : StatusObject(code, message) {}

ResponseObject::ResponseObject(const Poco::SharedPtr<Poco::JSON::Array>& data) {
    setTimeStamp();
    setData(data);
}

ResponseObject::ResponseObject(const Poco::SharedPtr<Poco::JSON::Object>& data) {
    setTimeStamp();
    setData(data);
}

// Starts from a fresh ok envelope and then replaces all of its members with those of other, so the
// copy has its own top-level JSON object.
ResponseObject::ResponseObject(const ResponseObject& other) : StatusObject() { copy(other); }

ResponseObject& ResponseObject::operator=(const ResponseObject& other) {
    if (this != &other) copy(other);
    return *this;
}

void ResponseObject::setData(const Poco::SharedPtr<Poco::JSON::Array>& data) {
    // A null array leaves the existing data and timestamp unchanged.
    if (data.isNull()) return;
    m_object->set(FIELD_DATA, data);
    setTimeStamp();
}

void ResponseObject::setData(const Poco::SharedPtr<Poco::JSON::Object>& data) {
    if (data.isNull()) return;
    // An object that already has a "data" member is treated as a whole envelope and unwrapped, so
    // data is not nested inside data; for example {"data":[1,2]} stores [1,2].
    if (data->has(FIELD_DATA)) {
        m_object->set(FIELD_DATA, data->get(FIELD_DATA));
    } else {
        m_object->set(FIELD_DATA, data);
    }
    setTimeStamp();
}

void ResponseObject::setPaging(const Poco::SharedPtr<Poco::JSON::Object>& paging) {
    if (paging.isNull()) return;
    m_object->set(FIELD_PAGING, paging);
}

void ResponseObject::setTimeStamp() {
    // The time is stored as 64-bit milliseconds.
    m_object->set(FIELD_TIMESTAMP, static_cast<Poco::Int64>(Nubo::Timestamp::createTimestamp().asMilliseconds()));
}

// Custom keys go into the same object, so they can overwrite reserved fields such as data or
// status.
void ResponseObject::setCustomField(const std::string& key, const Poco::Dynamic::Var& value) {
    m_object->set(key, value);
}

bool ResponseObject::hasData() const { return m_object->has(FIELD_DATA); }

Poco::SharedPtr<Poco::JSON::Array> ResponseObject::getDataAsJsonArray() const {
    // Returns null when data is absent or is of the other kind, so callers can test which getter
    // yields a value.
    if (!m_object->has(FIELD_DATA) || !m_object->isArray(FIELD_DATA)) return nullptr;
    return m_object->getArray(FIELD_DATA);
}

Poco::SharedPtr<Poco::JSON::Object> ResponseObject::getDataAsJsonObject() const {
    if (!m_object->has(FIELD_DATA) || !m_object->isObject(FIELD_DATA)) return nullptr;
    return m_object->getObject(FIELD_DATA);
}

Poco::SharedPtr<Poco::JSON::Object> ResponseObject::getPaging() const {
    // An empty paging value reads as absent.
    if (!m_object->has(FIELD_PAGING) || m_object->get(FIELD_PAGING).isEmpty()) return nullptr;
    return m_object->getObject(FIELD_PAGING);
}

std::string ResponseObject::getPagingString() const {
    if (!m_object->has(FIELD_PAGING)) return std::string();
    const Poco::Dynamic::Var value = m_object->get(FIELD_PAGING);
    if (value.isEmpty()) return std::string();
    // Paging stored as text is returned unchanged; any other value is serialized as compact JSON.
    if (value.isString()) return value.extract<std::string>();
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(value, out, 0);
    return out.str();
}

void ResponseObject::copy(const Poco::JSON::Object* source) {
    // Copying from itself must return here, because clearing first would erase the source.
    if (source == m_object.get()) return;
    // Copy the members first: the source may share nested data with this
    // envelope.
    std::vector<std::pair<std::string, Poco::Dynamic::Var>> members;
    // A null source leaves this envelope completely empty, without even a status.
    if (source != nullptr) {
        for (const auto& member : *source) members.emplace_back(member.first, member.second);
    }
    m_object->clear();
    for (const auto& member : members) m_object->set(member.first, member.second);
}

void ResponseObject::copy(const ResponseObject& other) { copy(other.m_object.get()); }

void ResponseObject::copyObject(const Poco::JSON::Object* source) {
    if (source == nullptr) throw Poco::NullPointerException(INVALID_RESPONSE);
    copy(source);
    // The copied object keeps its own timestamp when it has one; otherwise the current time is
    // added.
    if (!m_object->has(FIELD_TIMESTAMP)) setTimeStamp();
}

void ResponseObject::copyObject(const ResponseObject* other) {
    if (other == nullptr) throw Poco::NullPointerException(INVALID_RESPONSE);
    copyObject(other->m_object.get());
}

std::ostream& operator<<(std::ostream& out, const ResponseObject& response) {
    response.getObject()->stringify(out, 0);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ResponseObject* response) {
    // A null pointer throws instead of writing anything.
    if (response == nullptr) throw Poco::NullPointerException(INVALID_RESPONSE);
    return out << *response;
}

}  // namespace Command
}  // namespace Nubo
