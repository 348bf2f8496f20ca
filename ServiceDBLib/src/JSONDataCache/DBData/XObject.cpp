/*
 * Keeps a UUID in parsed and text form together and gives objects random UUIDs. It also looks up,
 * clears, swaps and copies the attribute values of an object, and copyFrom builds new
 * AttributeValue objects for the copy.
 */
#include "JSONDataCache/DBData/XObject.h"

#include <mutex>

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

namespace Nubo {
namespace DBData {

UUID::UUID(const std::string& text) {
    if (!assign(text)) throw Poco::SyntaxException("Invalid UUID string: " + text);
}

bool UUID::assign(const std::string& text) {
    // Empty text is accepted and sets the null UUID with empty text.
    if (text.empty()) {
        m_uuid = Poco::UUID::null();
        m_text.clear();
        return true;
    }
    Poco::UUID parsed;
    // Malformed text returns false and leaves both forms unchanged.
    if (!parsed.tryParse(text)) return false;
    m_uuid = parsed;
    // The text is kept as given, while the UUID overload stores the canonical form from toString.
    m_text = text;
    return true;
}

bool UUID::assign(const Poco::UUID& uuid) {
    m_uuid = uuid;
    m_text = uuid.toString();
    return true;
}

void UUID::swap(UUID& other) {
    std::swap(m_uuid, other.m_uuid);
    m_text.swap(other.m_text);
}

void XObjectBase::generateId() {
    // The generator is created on the first call and never deleted.
    static Poco::UUIDGenerator* generator = new Poco::UUIDGenerator;  // lives until the process ends
    m_id.assign(generator->createRandom());
}

Poco::SharedPtr<AttributeValue> XObject::getValue(const std::string& name) const {
    for (const auto& value : m_values) {
        if (!value.isNull() && value->getName() == name) return value;
    }
    return nullptr;
}

void XObject::removeValue(const std::string& name) {
    for (auto& value : m_values) {
        // Clears every entry with that name but keeps the entries in the list.
        if (!value.isNull() && value->getName() == name) value->clear();
    }
}

void XObject::swap(XObject& other) {
    std::swap(m_dbId, other.m_dbId);
    m_name.swap(other.m_name);
    m_id.swap(other.m_id);
    std::swap(m_element, other.m_element);
    m_values.swap(other.m_values);
}

void XObject::copyFrom(const XObject& other, bool withValues) {
    m_dbId = other.m_dbId;
    m_name = other.m_name;
    m_id = other.m_id;
    m_element = other.m_element;
    ValueList values;
    values.reserve(other.m_values.size());
    for (const auto& source : other.m_values) {
        if (source.isNull()) continue;
        // Each copy belongs to this object's db id and shares the source's attribute; its value is
        // set only when withValues is true.
        Poco::SharedPtr<AttributeValue> copy(new AttributeValue(m_dbId, source->getAttribute(), source->getDBID()));
        if (withValues) copy->setValue(AttributeValue::detachedCopy(source->getValue()), false);
        values.push_back(copy);
    }
    // Null entries are dropped; the list is built aside and swapped in at the end.
    m_values.swap(values);
}

}  // namespace DBData
}  // namespace Nubo
