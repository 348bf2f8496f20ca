/*
 * Holds the named attributes of one XObject, keyed by name, each a shared pointer to an
 * AttributeBase that should carry this container's parent object id. Construction from a map and
 * deepCopy run validateInitialValues, which drops null entries and re-parents attributes that
 * belong to another object by copying them. setAttribute either updates a stored value in place or
 * stores a re-parented copy, and the rvalue overload adopts the given pointer when that is
 * possible. toJSON renders the attributes either by a nesting level or by a list of fields.
 */
#include "Nubo/Data/AttributeContainer.h"

#include <algorithm>

#include "LibraryLog.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Data {
namespace {

const char* const kSource = "NuboLib/src/Data/AttributeContainer";

// Throws BugcheckException on a null entry, so the JSON output never dereferences null.
const AttributeBase& checkedEntry(const AttributeContainer::AttributeMap::value_type& entry) {
    if (entry.second.isNull()) throw Poco::BugcheckException();
    return *entry.second;
}

}  // namespace

AttributeContainer::AttributeContainer(long parentObjectId) : m_parentObjectId(parentObjectId) {}

AttributeContainer::AttributeContainer(long parentObjectId, AttributeMap&& attributes)
    : m_attributes(std::move(attributes)), m_parentObjectId(parentObjectId) {
    // The caller's map is left empty, not in the unspecified moved-from state.
    attributes.clear();
    // Runs on the moved map, so null entries are removed and foreign attributes are copied before
    // the container is used.
    validateInitialValues(m_attributes, m_parentObjectId);
}

// A missing name gives a null shared pointer rather than an exception.
Poco::SharedPtr<AttributeBase> AttributeContainer::getAttribute(const std::string& name) const {
    auto found = m_attributes.find(name);
    return found == m_attributes.end() ? Poco::SharedPtr<AttributeBase>() : found->second;
}

// A missing name gives nullptr, but a present name with a null pointer throws. A present attribute
// without a value also gives nullptr.
const AttributeValueBase* AttributeContainer::getValue(const std::string& name) const {
    auto found = m_attributes.find(name);
    if (found == m_attributes.end()) return nullptr;
    if (found->second.isNull()) throw Poco::NullPointerException();
    return found->second->getValueBase();
}

// An attribute without a value removes the stored value under that name and still reports success.
// A stored attribute of another type is kept, the conflict is logged, and false is returned. For
// the same type, the value is assigned in place, so other holders of that shared pointer see the
// change.
bool AttributeContainer::setAttribute(const AttributeBase& attribute) {
    const std::string& name = attribute.getName();
    const AttributeValueBase* value = attribute.getValueBase();
    if (value == nullptr) {
        removeValue(name);
        return true;
    }
    auto found = m_attributes.find(name);
    if (found != m_attributes.end() && !found->second.isNull()) {
        AttributeBase& stored = *found->second;
        if (stored.type() != attribute.type()) {
            NUBOLIB_LOG(3, kSource, "AttributeContainer::setAttribute - type conflict for attribute " + name);
            return false;
        }
        AttributeValueBase* storedValue = stored.getMutableValueBase();
        // A stored attribute without a value cannot take one over through
        // the value interface; it is replaced by the copy below instead.
        if (storedValue != nullptr) {
            storedValue->setValue(*value);
            return true;
        }
    }
    // Covers a new name, a null entry and a stored attribute without a value; the copy takes this
    // container's parent id.
    m_attributes[name] = Poco::SharedPtr<AttributeBase>(attribute.copy(m_parentObjectId).release());
    return true;
}

// The pointer itself is adopted only when it has a value, the name is new and it already belongs
// to this parent; otherwise the copying overload decides. On success the caller's pointer is
// reset, but on a null pointer or a type conflict it is left as it was.
bool AttributeContainer::setAttribute(Poco::SharedPtr<AttributeBase>&& attribute) {
    if (attribute.isNull()) return false;
    const std::string& name = attribute->getName();
    if (attribute->getValueBase() != nullptr && m_attributes.count(name) == 0 &&
        attribute->parentObjectId() == m_parentObjectId) {
        m_attributes.emplace(name, attribute);
        attribute.reset();
        return true;
    }
    if (!setAttribute(*attribute)) return false;
    attribute.reset();
    return true;
}

// Copies every attribute with the new parent id and throws on a null entry. The source map is
// already in key order, so inserting with a hint at the end keeps each insertion cheap.
AttributeContainer AttributeContainer::deepCopy(long parentObjectId, const AttributeMap& attributes) {
    AttributeMap copies;
    for (const auto& entry : attributes) {
        if (entry.second.isNull()) throw Poco::NullPointerException();
        copies.emplace_hint(copies.end(), entry.first,
                            Poco::SharedPtr<AttributeBase>(entry.second->copy(parentObjectId).release()));
    }
    return AttributeContainer(parentObjectId, std::move(copies));
}

AttributeContainer AttributeContainer::deepCopy(const AttributeContainer& other) {
    return deepCopy(other.parent(), other.getAttributes());
}

// A negative level yields only the id, name and uri members. Otherwise each attribute with a value
// is rendered one level lower, so level 1 renders every value at level 0. Attributes without a
// value are skipped.
Poco::JSON::Object::Ptr AttributeContainer::toJSON(int level) const {
    Poco::JSON::Object::Ptr out(new Poco::JSON::Object());
    if (level < 0) {
        out->set(XObjectBase::KEY_ID, getValue<AttributeValueStringable<Poco::UUID>>(XObjectBase::KEY_ID).toJSON(0));
        out->set(XObjectBase::KEY_NAME,
                 getValue<AttributeValueStringable<std::string>>(XObjectBase::KEY_NAME).toJSON(0));
        out->set(XObjectBase::KEY_URI, getValue<AttributeValueStringable<Poco::URI>>(XObjectBase::KEY_URI).toJSON(0));
        return out;
    }
    for (const auto& entry : m_attributes) {
        const AttributeValueBase* value = checkedEntry(entry).getValueBase();
        if (value != nullptr) out->set(entry.first, value->toJSON(level - 1));
    }
    return out;
}

// Attributes whose name is in fields render at level 0, all others at -1; attributes without a
// value are left out.
Poco::JSON::Object::Ptr AttributeContainer::toJSON(const std::vector<std::string>& fields) const {
    Poco::JSON::Object::Ptr out(new Poco::JSON::Object());
    for (const auto& entry : m_attributes) {
        const AttributeBase& attribute = checkedEntry(entry);
        const AttributeValueBase* value = attribute.getValueBase();
        if (value == nullptr) continue;
        const bool listed = std::find(fields.begin(), fields.end(), attribute.getName()) != fields.end();
        out->set(entry.first, value->toJSON(listed ? 0 : -1));
    }
    return out;
}

// Returns the exception rather than throwing it, so callers decide where to throw.
Poco::InvalidAccessException AttributeContainer::invalidType(const std::string& name) {
    return Poco::InvalidAccessException("Invalid type for attribute " + name + " in AttributeContainer");
}

}  // namespace Data

// erase returns the next position, so that branch skips the increment. A foreign attribute is
// logged at level 4 and replaced by a copy carrying parentObjectId.
void validateInitialValues(Data::AttributeContainer::AttributeMap& attributes, long parentObjectId) {
    for (auto it = attributes.begin(); it != attributes.end();) {
        if (it->second.isNull()) {
            it = attributes.erase(it);
            continue;
        }
        if (it->second->parentObjectId() != parentObjectId) {
            NUBOLIB_LOG(4, "NuboLib/src/Data/AttributeContainer",
                        "AttributeContainer is initialized with Attribute '" + it->second->getName() +
                            "' of an unrelated XObject. Attribute is copied and fixed");
            it->second = Poco::SharedPtr<Data::AttributeBase>(it->second->copy(parentObjectId).release());
        }
        ++it;
    }
}

}  // namespace Nubo
