#pragma once
// Values that hold an ordered list of element values, and the helper that
// writes such a list as a JSON array.

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Data/AttributeValue.h"

namespace Nubo {
namespace Data {
namespace Util {

/// True when a `const R` can be walked by a range-based loop.
template <class R, class = void>
struct is_range_based_iterable : std::false_type {};

template <class R>
struct is_range_based_iterable<
    R, std::void_t<decltype(std::begin(std::declval<const R&>())), decltype(std::end(std::declval<const R&>()))>>
    : std::true_type {};

/// A new JSON array with one entry per value, in order, each the value's
/// `toJSON` at `level` (texts for strings, UUIDs and URIs, JSON objects for
/// object values).
template <class Range,
          std::enable_if_t<is_range_based_iterable<Range>::value && !std::is_same<Range, std::string>::value &&
                               !std::is_convertible<Range, const Poco::Dynamic::Var*>::value,
                           int> = 0>
Poco::SharedPtr<Poco::JSON::Array> toJson(const Range& values, int level) {
    Poco::SharedPtr<Poco::JSON::Array> array(new Poco::JSON::Array());
    for (const auto& value : values) array->add(value.toJSON(level));
    return array;
}

}  // namespace Util

/// Lists order lexicographically by their elements' own order; the generic
/// form holds the elements' held values (UUIDs and URIs as objects, not
/// texts).
template <class V>
struct ValueTraits<std::vector<V>> {
    using Element = typename V::value_type;

    static bool less(const std::vector<V>& a, const std::vector<V>& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const V& x, const V& y) {
            return ValueTraits<Element>::less(x.getValue(), y.getValue());
        });
    }
    static Poco::Dynamic::Var generic(const std::vector<V>& values) {
        std::vector<Poco::Dynamic::Var> out;
        out.reserve(values.size());
        for (const V& value : values) out.emplace_back(value.getValue());
        return Poco::Dynamic::Var(std::move(out));
    }
    static Poco::Dynamic::Var json(const std::vector<V>& values, int level) {
        return Poco::Dynamic::Var(Util::toJson(values, level));
    }
    /// The whole copy is built before the old elements go.
    static void assign(std::vector<V>& target, const std::vector<V>& source) {
        std::vector<V> copy(source);
        target.swap(copy);
    }
};

/// An ordered list of values of class V, stored by value.
template <class V>
class AttributeValueArray : public AttributeValue<std::vector<V>, AttributeValueArrayBase> {
    using Super = AttributeValue<std::vector<V>, AttributeValueArrayBase>;

public:
    using element_type = V;
    using Super::Super;

    /// A list of texts, each wrapped in a string value, in order.
    template <class W = V, std::enable_if_t<std::is_same<W, AttributeValueStringable<std::string>>::value, int> = 0>
    explicit AttributeValueArray(const std::vector<std::string>& texts) : Super(std::vector<V>()) {
        this->m_value.reserve(texts.size());
        for (const std::string& text : texts) this->m_value.emplace_back(text);
    }

    bool isXObjReference() const override { return std::is_base_of<AttributeValueObjectBase, V>::value; }

    std::vector<const AttributeValueBase*> getValueArray() const override {
        std::vector<const AttributeValueBase*> out;
        out.reserve(this->m_value.size());
        for (const V& value : this->m_value) out.push_back(&value);
        return out;
    }

    std::vector<AttributeValueBase*> getValueArray() override {
        std::vector<AttributeValueBase*> out;
        out.reserve(this->m_value.size());
        for (V& value : this->m_value) out.push_back(&value);
        return out;
    }

    std::size_t size() const override { return this->m_value.size(); }
};

using AttributeValueStringArray = AttributeValueArray<AttributeValueStringable<std::string>>;

}  // namespace Data
}  // namespace Nubo
