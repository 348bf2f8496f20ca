#pragma once
// Values that hold another data object (object references), their arrays and
// the attributes over them.

#include <cstddef>
#include <utility>

#include <Poco/Dynamic/Var.h>

#include "Nubo/Data/Attribute.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/GenericObject.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Data {

using GenericXObject = GenericObject<XObjectBase>;

/// Objects order by name, then UUID; their generic form is a deep copy and
/// their JSON form the object written at the level (the reference form
/// "id", "name", "uri" below level 0).
template <>
struct ValueTraits<GenericXObject> {
    static bool less(const GenericXObject& a, const GenericXObject& b) { return a < b; }
    static Poco::Dynamic::Var generic(const GenericXObject& value) { return Poco::Dynamic::Var(value); }
    static Poco::Dynamic::Var json(const GenericXObject& value, int level) {
        return Poco::Dynamic::Var(value.toJSON(level));
    }
    static void assign(GenericXObject& target, const GenericXObject& source) { target = source; }
};

template <class O>
class AttributeValueObject;

/// An object reference: holds a whole object, deep-copied on every copy.
template <>
class AttributeValueObject<GenericXObject> : public AttributeValue<GenericXObject, AttributeValueObjectBase> {
public:
    using AttributeValue::AttributeValue;

    const GenericXObject& getObject() const override { return m_value; }
    std::size_t size() const override { return m_value.size(); }

    /// The held object becomes a deep copy of `object` (its identity part
    /// assigned, its attributes replaced); the value object itself stays.
    void assignObject(const GenericXObject& object) { m_value = object; }
};

using AttributeValueXObject = AttributeValueObject<GenericXObject>;
using AttributeValueXObjectArray = AttributeValueArray<AttributeValueXObject>;
using AttributeXObject = Attribute<AttributeValueXObject>;
using AttributeXObjectArray = Attribute<AttributeValueXObjectArray>;

}  // namespace Data
}  // namespace Nubo
