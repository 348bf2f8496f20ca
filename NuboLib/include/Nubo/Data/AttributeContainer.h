#pragma once
// The attributes of one NuBo data object, kept under their names.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Data/Attribute.h"
#include "Nubo/Data/AttributeValueBase.h"

namespace Nubo {
namespace Data {

/// A map from attribute name to shared attribute, bound to the numeric object
/// id of the data object that owns it (the parent object id, -1 for none).
/// Every attribute the container stores carries that id.
///
/// Attribute objects are shared with whoever reads them (`getAttribute`,
/// `getAttributes`); independent copies come only from `deepCopy` and the
/// constant-reference `setAttribute`. No lock: one thread at a time.
class AttributeContainer {
public:
    using AttributeMap = std::map<std::string, Poco::SharedPtr<AttributeBase>>;

    explicit AttributeContainer(long parentObjectId);
    /// Takes `attributes` over (the caller's map is left empty) and repairs
    /// it with `Nubo::validateInitialValues`.
    AttributeContainer(long parentObjectId, AttributeMap&& attributes);

    // Copying would share the attribute objects between two owners; use
    // deepCopy.
    AttributeContainer(const AttributeContainer&) = delete;
    AttributeContainer& operator=(const AttributeContainer&) = delete;
    AttributeContainer(AttributeContainer&&) = default;
    AttributeContainer& operator=(AttributeContainer&&) = default;

    long parent() const { return m_parentObjectId; }
    std::size_t size() const { return m_attributes.size(); }
    void clear() { m_attributes.clear(); }
    const AttributeMap& getAttributes() const { return m_attributes; }

    AttributeMap::iterator begin() { return m_attributes.begin(); }
    AttributeMap::iterator end() { return m_attributes.end(); }
    AttributeMap::const_iterator begin() const { return m_attributes.begin(); }
    AttributeMap::const_iterator end() const { return m_attributes.end(); }

    /// True when there is an entry of that name, also an empty one.
    bool contains(const std::string& name) const { return m_attributes.count(name) != 0; }
    /// The named attribute, shared; empty when there is none.
    Poco::SharedPtr<AttributeBase> getAttribute(const std::string& name) const;
    /// The value of the named attribute; null when there is no entry or no
    /// value. An empty entry raises `Poco::NullPointerException`.
    const AttributeValueBase* getValue(const std::string& name) const;
    /// Removes the entry of that name, if any.
    void removeValue(const std::string& name) { m_attributes.erase(name); }

    /// Typed read: the stored value when it is a T (or derived from T).
    /// Throws `Poco::InvalidAccessException` "Attribute <name> is not set"
    /// or "Invalid type for attribute <name> in AttributeContainer".
    template <class T>
    const T& getValue(const std::string& name) const {
        const AttributeValueBase* value = getValue(name);
        if (value == nullptr) throw Poco::InvalidAccessException("Attribute " + name + " is not set");
        const T* typed = dynamic_cast<const T*>(value);
        if (typed == nullptr) throw invalidType(name);
        return *typed;
    }

    /// Typed write. An existing attribute of that name gets a new value
    /// object (its holders see it); one over another value class raises the
    /// invalid-type error and stays as it was. Otherwise a new attribute is
    /// stored.
    template <class T, class V = std::decay_t<T>,
              std::enable_if_t<std::is_base_of<AttributeValueBase, V>::value, int> = 0>
    void setValue(const std::string& name, T&& value) {
        auto found = m_attributes.find(name);
        if (found != m_attributes.end() && !found->second.isNull()) {
            auto* typed = dynamic_cast<Attribute<V>*>(found->second.get());
            if (typed == nullptr) throw invalidType(name);
            typed->resetValue(std::unique_ptr<V>(new V(std::forward<T>(value))));
            return;
        }
        Poco::SharedPtr<AttributeBase> created(
            new Attribute<V>(m_parentObjectId, name, std::unique_ptr<V>(new V(std::forward<T>(value)))));
        m_attributes[name] = created;
    }

    /// Stores `attribute`: without a value it removes the name (true); over
    /// a stored attribute of another type it logs the conflict (false); over
    /// one of the same type the stored attribute takes the value (true);
    /// otherwise an independent copy for this container is stored (true).
    bool setAttribute(const AttributeBase& attribute);
    /// As above, but an attribute with a value that already belongs to this
    /// container and whose name is new is stored itself. On true the
    /// caller's pointer is left empty; on false it keeps it.
    bool setAttribute(Poco::SharedPtr<AttributeBase>&& attribute);

    /// Independent copies of every attribute, for `parentObjectId`. An empty
    /// entry raises `Poco::NullPointerException`.
    static AttributeContainer deepCopy(long parentObjectId, const AttributeMap& attributes);
    static AttributeContainer deepCopy(const AttributeContainer& other);

    /// Every attribute with a value, written at `level - 1`; at a negative
    /// level only "id", "name" and "uri" (the reference form), read with the
    /// typed read and its errors.
    Poco::JSON::Object::Ptr toJSON(int level) const;
    /// Every attribute with a value: those whose names are listed at level
    /// 0 (references expanded once), the others at level -1.
    Poco::JSON::Object::Ptr toJSON(const std::vector<std::string>& fields) const;

private:
    static Poco::InvalidAccessException invalidType(const std::string& name);

    AttributeMap m_attributes;
    long m_parentObjectId;
};

}  // namespace Data

/// Removes empty entries of `attributes` and replaces each attribute of
/// another parent object id by its copy for `parentObjectId`, logging a
/// warning for each.
void validateInitialValues(Data::AttributeContainer::AttributeMap& attributes, long parentObjectId);

}  // namespace Nubo
