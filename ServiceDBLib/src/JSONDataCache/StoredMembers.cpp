/*
 * Reads single JSON members straight from an object's stored attribute values. The constructor
 * records the element's attributes in the order the element gives them, the position of the key
 * attribute, and where a key member written from the UUID falls among them. member() turns a name
 * into a position once for many objects. read() then checks, per object, that the value at that
 * position belongs to that attribute and is in stored form, and hands back the stored value, the
 * UUID, or what the Build callback makes. anyMember() walks every position in that order, the UUID
 * member included, and stops at the first member `accepts` takes.
 */
#include "StoredMembers.h"

#include <utility>

#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace JSONDataCache {

using DBData::AttributeValue;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

// Marks a position that does not exist: no key attribute, or a name the element lacks.
const std::size_t NONE = static_cast<std::size_t>(-1);

const std::string& keyId() { return Data::XObjectBase::KEY_ID; }

/// Whether the value holds what the store writes for its attribute: the
/// expansion and the JSON output throw on anything else.
bool inStoredForm(const AttributeValue& value) {
    const Var& stored = value.getValue();
    if (stored.isEmpty()) return true;
    if (value.isArray()) return stored.type() == typeid(DBData::ValueListPtr);
    if (value.getType() == DBData::ObjectRef) return stored.type() == typeid(std::string);
    return true;
}

}  // namespace

StoredMembers::StoredMembers(const DBData::Element& element, Build build)
    : m_id(NONE), m_idBefore(NONE), m_build(std::move(build)) {
    for (const auto& named : element.getAttributes()) {
        // Attributes come in name order, so the first name not below the key name is where a key
        // member written from the UUID would stand; with one name sorting before the key name and
        // one after it, m_idBefore is 1.
        if (m_idBefore == NONE && !(named.first < keyId())) m_idBefore = m_attributes.size();
        if (named.first == keyId()) m_id = m_attributes.size();
        m_attributes.push_back(named.second.get());
    }
    // Every name sorts below the key name, so the UUID member comes last.
    if (m_idBefore == NONE) m_idBefore = m_attributes.size();
}

StoredMembers::Member StoredMembers::member(const std::string& name) const {
    // m_id may be NONE here; read() then answers the UUID.
    if (name == keyId()) return Member{m_id, true};
    for (std::size_t i = 0; i < m_attributes.size(); ++i) {
        if (m_attributes[i] != nullptr && m_attributes[i]->getName() == name) return Member{i, false};
    }
    return Member{NONE, false};
}

bool StoredMembers::valueAt(const XObject& object, std::size_t position, const AttributeValue*& value) const {
    const XObject::ValueList& values = object.getAttributeValues();
    if (position >= values.size() || values[position].isNull()) return false;
    value = values[position].get();
    // The value must be the same Attribute object the element has at this position, have a
    // database id other than -1 and hold the stored form; otherwise the object's layout is not the
    // recorded one and the read is refused, though `value` is already set.
    return value->getAttribute().get() == m_attributes[position] && m_attributes[position] != nullptr &&
           value->getDBID() != -1 && inStoredForm(*value);
}

bool StoredMembers::readable(const XObject& object) const {
    // Without a key attribute the key member is written from the UUID, so it always matches.
    if (m_id == NONE) return true;
    const AttributeValue* value = nullptr;
    if (!valueAt(object, m_id, value)) return false;
    const Var& id = value->getValue();
    // An empty stored key is written as the UUID, as read() does.
    if (id.isEmpty()) return true;
    return !value->isArray() && value->getType() == DBData::String && id.type() == typeid(std::string) &&
           id.extract<std::string>() == object.getUUID();
}

const Var* StoredMembers::valueMember(const XObject& object, const AttributeValue& value, Var& scratch) const {
    // Empty values give no member at all; plain scalars are returned in place; arrays and
    // references go through the Build callback and land in `scratch`.
    if (value.getValue().isEmpty()) return nullptr;
    if (!value.isArray() && value.getType() != DBData::ObjectRef) return &value.getValue();
    return m_build(object, value, scratch);
}

bool StoredMembers::read(const XObject& object, const Member& member, const Var*& value, Var& scratch) const {
    value = nullptr;
    // A name with no attribute: the key member comes from the UUID, any other name has no member,
    // and both count as a successful read.
    if (member.position == NONE) {
        if (member.id) {
            scratch = object.getUUID();
            value = &scratch;
        }
        return true;
    }
    const AttributeValue* stored = nullptr;
    if (!valueAt(object, member.position, stored)) return false;
    if (member.id && stored->getValue().isEmpty()) {
        scratch = object.getUUID();
        value = &scratch;
        return true;
    }
    value = valueMember(object, *stored, scratch);
    return true;
}

bool StoredMembers::anyMember(const XObject& object, const std::function<bool(const Var&)>& accepts,
                              bool& accepted) const {
    accepted = false;
    // A different count of values means the layout differs from the element's, so nothing can be
    // read member by member.
    if (object.getAttributeValues().size() != m_attributes.size()) return false;
    Var scratch;
    // The extra pass past the last attribute lets a UUID key member that sorts after every name be
    // tried too.
    for (std::size_t i = 0; i <= m_attributes.size(); ++i) {
        if (i == m_idBefore && m_id == NONE && accepts(Var(object.getUUID()))) {
            accepted = true;
            return true;
        }
        if (i == m_attributes.size()) break;
        const Var* value = nullptr;
        // The same scratch serves every member; each value is passed to `accepts` before the next
        // read overwrites it.
        if (!read(object, Member{i, i == m_id}, value, scratch)) return false;
        if (value != nullptr && accepts(*value)) {
            accepted = true;
            return true;
        }
    }
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
