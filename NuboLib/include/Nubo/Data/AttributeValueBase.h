#pragma once
// The abstract value interface of NuBo data objects and its three
// refinements: values with a text form, values that hold a list and values
// that hold another data object.

#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/Dynamic/Var.h>

namespace Nubo {
namespace Data {

class XObjectBase;
template <class Base>
class GenericObject;

/// One typed value of an attribute. Values have value semantics and hold no
/// lock: whoever shares one between threads serialises the access.
class AttributeValueBase {
public:
    virtual ~AttributeValueBase() = default;

    /// The identity of the held type (`long`, `std::string`,
    /// `std::vector<AttributeValueInteger>`, ...); fixed for the value's life.
    virtual const std::type_info& type() const = 0;
    /// A dynamic value that owns a copy of the content.
    virtual Poco::Dynamic::Var asGeneric() const = 0;
    /// The JSON form of the content. `level` is the remaining expansion depth
    /// of object references; plain values ignore it.
    virtual Poco::Dynamic::Var toJSON(int level) const = 0;
    /// True for values that refer to data objects.
    virtual bool isXObjReference() const { return false; }
    /// True for values that hold a list of element values.
    virtual bool isArray() const { return false; }
    /// Takes over a copy of `other`'s content when it holds the same type on
    /// the same base; otherwise false, the value unchanged, nothing thrown.
    virtual bool setValue(const AttributeValueBase& other) = 0;
    /// -1, 0 or 1. Values of one class use their own order; this root
    /// implementation orders values of different classes by the texts of
    /// their generic forms and lets `Poco::BadCastException` pass when a
    /// generic form has no text (URI arrays, object values).
    virtual int compare(const AttributeValueBase& other) const;

protected:
    AttributeValueBase() = default;
    AttributeValueBase(const AttributeValueBase&) = default;
    AttributeValueBase(AttributeValueBase&&) = default;
    AttributeValueBase& operator=(const AttributeValueBase&) = default;
    AttributeValueBase& operator=(AttributeValueBase&&) = default;
};

/// Values that have a text form.
class AttributeValueStringableBase : public AttributeValueBase {
public:
    virtual std::string toString() const = 0;
};

/// Values that hold another data object (object references).
class AttributeValueObjectBase : public AttributeValueBase {
public:
    bool isXObjReference() const override { return true; }
    virtual const GenericObject<XObjectBase>& getObject() const = 0;
    /// The number of attributes of the held object; 3 or less means a
    /// reference that carries only "id", "name" and "uri".
    virtual std::size_t size() const = 0;
};

/// Values that hold an ordered list of element values.
class AttributeValueArrayBase : public AttributeValueBase {
public:
    bool isArray() const override { return true; }
    /// Pointers into the array's own storage, in element order; valid until
    /// the array is changed by `setValue` or destroyed. Not owned by the
    /// caller.
    virtual std::vector<const AttributeValueBase*> getValueArray() const = 0;
    /// The same, for changing elements in place.
    virtual std::vector<AttributeValueBase*> getValueArray() = 0;
    virtual std::size_t size() const = 0;
};

}  // namespace Data
}  // namespace Nubo
