#pragma once
// Named, typed fields of NuBo data objects.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <Poco/Exception.h>

#include "Nubo/Data/AttributeValueBase.h"

namespace Nubo {
namespace Data {

/// True for value classes that hold data objects, alone or as elements of
/// a list.
template <class V, class = void>
struct RefersToObjects : std::is_base_of<AttributeValueObjectBase, V> {};

template <class V>
struct RefersToObjects<V, std::void_t<typename V::element_type>>
    : std::is_base_of<AttributeValueObjectBase, typename V::element_type> {};

/// One attribute: a name, an optional value and the numeric object id of the
/// object whose attribute container holds it (-1 for none). Attributes are
/// shared through `Poco::SharedPtr<AttributeBase>` by several maps at once;
/// they hold no lock and are used by one thread at a time.
class AttributeBase {
public:
    explicit AttributeBase(long parentObjectId) : m_parentObjectId(parentObjectId) {}
    virtual ~AttributeBase() = default;

    AttributeBase(const AttributeBase&) = delete;
    AttributeBase& operator=(const AttributeBase&) = delete;

    /// The identity of the value class's held type; answered also when the
    /// value is not set.
    virtual const std::type_info& type() const = 0;
    virtual const std::string& getName() const = 0;
    /// The value, null when not set; the attribute keeps ownership.
    virtual const AttributeValueBase* getValueBase() const = 0;
    virtual bool isXObjReference() const = 0;
    virtual bool isArray() const = 0;
    /// A new, independent attribute with the same name and a copy of the
    /// value, belonging to `parentObjectId`. Throws
    /// `Poco::InvalidAccessException` "attribute <name> is not set" when
    /// there is no value.
    virtual std::unique_ptr<AttributeBase> copy(long parentObjectId) const = 0;

    /// The value for changing it in place; null when not set.
    AttributeValueBase* getMutableValueBase() { return const_cast<AttributeValueBase*>(getValueBase()); }

    long parentObjectId() const { return m_parentObjectId; }

private:
    long m_parentObjectId;
};

/// An attribute over the value class V, which it owns alone.
template <class V>
class Attribute : public AttributeBase {
public:
    Attribute(long parentObjectId, std::string name, std::unique_ptr<V> value = nullptr)
        : AttributeBase(parentObjectId), m_name(std::move(name)), m_value(std::move(value)) {}

    const std::type_info& type() const override { return typeid(typename V::value_type); }
    const std::string& getName() const override { return m_name; }
    const AttributeValueBase* getValueBase() const override { return m_value.get(); }
    bool isXObjReference() const override { return RefersToObjects<V>::value; }
    bool isArray() const override { return std::is_base_of<AttributeValueArrayBase, V>::value; }

    std::unique_ptr<AttributeBase> copy(long parentObjectId) const override {
        if (!m_value) throw Poco::InvalidAccessException("attribute " + m_name + " is not set");
        return std::unique_ptr<AttributeBase>(
            new Attribute<V>(parentObjectId, m_name, std::unique_ptr<V>(new V(*m_value))));
    }

    /// The typed value, null when not set.
    const V* getValue() const { return m_value.get(); }
    /// Replaces the value object; the attribute object and its shared
    /// holders stay.
    void resetValue(std::unique_ptr<V> value) { m_value = std::move(value); }

    /// Object attributes only: the held object becomes a deep copy of
    /// `object`; without a value, a new object value is made from it.
    template <class Object, class W = V,
              class = decltype(std::declval<W&>().assignObject(std::declval<const Object&>()))>
    void setValue(const Object& object) {
        if (m_value) {
            m_value->assignObject(object);
        } else {
            m_value.reset(new V(object));
        }
    }

private:
    std::string m_name;
    std::unique_ptr<V> m_value;
};

}  // namespace Data
}  // namespace Nubo
