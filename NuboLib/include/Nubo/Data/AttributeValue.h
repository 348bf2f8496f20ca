#pragma once
// The value template `AttributeValue<T, Base>` and the scalar and text value
// classes built on it.

#include <string>
#include <typeinfo>
#include <utility>

#include <Poco/Dynamic/Var.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/AttributeValueBase.h"

namespace Nubo {
namespace Data {

/// What a held type T contributes to its value class: its order, its generic
/// and JSON forms and how a value takes over another's content. The default
/// serves the numbers, booleans and strings; UUIDs and URIs, lists and
/// objects specialise it.
template <class T>
struct ValueTraits {
    static bool less(const T& a, const T& b) { return a < b; }
    static Poco::Dynamic::Var generic(const T& value) { return Poco::Dynamic::Var(value); }
    static Poco::Dynamic::Var json(const T& value, int /*level*/) { return Poco::Dynamic::Var(value); }
    static void assign(T& target, const T& source) { target = source; }
    static std::string text(const T& value) { return value; }
};

template <>
struct ValueTraits<Poco::UUID> {
    static bool less(const Poco::UUID& a, const Poco::UUID& b) { return a < b; }
    static Poco::Dynamic::Var generic(const Poco::UUID& value) { return Poco::Dynamic::Var(value.toString()); }
    static Poco::Dynamic::Var json(const Poco::UUID& value, int) { return generic(value); }
    static void assign(Poco::UUID& target, const Poco::UUID& source) { target = source; }
    static std::string text(const Poco::UUID& value) { return value.toString(); }
};

/// URIs order by their paths alone: scheme, authority, query and fragment
/// play no part in comparisons, while the text forms keep them.
template <>
struct ValueTraits<Poco::URI> {
    static bool less(const Poco::URI& a, const Poco::URI& b) { return a.getPath() < b.getPath(); }
    static Poco::Dynamic::Var generic(const Poco::URI& value) { return Poco::Dynamic::Var(value.toString()); }
    static Poco::Dynamic::Var json(const Poco::URI& value, int) { return generic(value); }
    static void assign(Poco::URI& target, const Poco::URI& source) { target = source; }
    static std::string text(const Poco::URI& value) { return value.toString(); }
};

/// Stores one value of type T on the interface `Base`. Only the concrete
/// classes below (and the array and object values) are instantiated.
template <class T, class Base>
class AttributeValue : public Base {
public:
    using value_type = T;

    explicit AttributeValue(const T& value) : m_value(value) {}
    explicit AttributeValue(T&& value) : m_value(std::move(value)) {}

    const T& getValue() const { return m_value; }

    const std::type_info& type() const override { return typeid(T); }
    Poco::Dynamic::Var asGeneric() const override { return ValueTraits<T>::generic(m_value); }
    Poco::Dynamic::Var toJSON(int level) const override { return ValueTraits<T>::json(m_value, level); }

    bool setValue(const AttributeValueBase& other) override {
        const auto* same = dynamic_cast<const AttributeValue*>(&other);
        if (same == nullptr) return false;
        if (same != this) ValueTraits<T>::assign(m_value, same->m_value);
        return true;
    }

    int compare(const AttributeValueBase& other) const override {
        const auto* same = dynamic_cast<const AttributeValue*>(&other);
        if (same == nullptr) return AttributeValueBase::compare(other);
        if (ValueTraits<T>::less(m_value, same->m_value)) return -1;
        if (ValueTraits<T>::less(same->m_value, m_value)) return 1;
        return 0;
    }

protected:
    T m_value;
};

/// Signed 64-bit integer.
class AttributeValueInteger : public AttributeValue<long, AttributeValueBase> {
public:
    using AttributeValue::AttributeValue;
};

/// Unsigned 64-bit integer.
class AttributeValueIntegerUnsigned : public AttributeValue<unsigned long, AttributeValueBase> {
public:
    using AttributeValue::AttributeValue;
};

/// 64-bit floating point; a NaN compares equal to every number.
class AttributeValueNumber : public AttributeValue<double, AttributeValueBase> {
public:
    using AttributeValue::AttributeValue;
};

class AttributeValueBoolean : public AttributeValue<bool, AttributeValueBase> {
public:
    using AttributeValue::AttributeValue;
};

/// A text, a UUID or a URI. UUIDs and URIs appear as their texts in the
/// generic and JSON forms.
template <class T>
class AttributeValueStringable : public AttributeValue<T, AttributeValueStringableBase> {
public:
    using AttributeValue<T, AttributeValueStringableBase>::AttributeValue;

    std::string toString() const override { return ValueTraits<T>::text(this->m_value); }
};

using AttributeValueString = AttributeValueStringable<std::string>;
using AttributeValueUUID = AttributeValueStringable<Poco::UUID>;
using AttributeValueURI = AttributeValueStringable<Poco::URI>;

}  // namespace Data
}  // namespace Nubo
