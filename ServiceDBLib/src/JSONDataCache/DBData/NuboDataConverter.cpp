/*
 * Turns service database objects and their attribute values into the generic objects and typed
 * attributes of Nubo::Data. Each toValue specialisation builds one value class from a dynamic
 * value. The template createAttribute wraps such a value, or a list of them, into an attribute,
 * and the untemplated createAttribute picks the class from the attribute's type and name.
 * createXObjectGeneric runs an object's values through these. extractValue turns an object
 * reference, given as an object, a stored UUID text or anything convertToObjectRef accepts, into a
 * generic object, and it calls createXObjectGeneric for full objects.
 */
#include "JSONDataCache/DBData/NuboDataConverter.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Command/UrlPath.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace DBData {

namespace {

using Poco::Dynamic::Var;
namespace D = Nubo::Data;

using UuidValue = D::AttributeValueStringable<Poco::UUID>;
using UriValue = D::AttributeValueStringable<Poco::URI>;
using TextValue = D::AttributeValueStringable<std::string>;

/// The native value a value class is built from.
template <class V>
V toValue(const Var& value);

template <>
UuidValue toValue<UuidValue>(const Var& value) {
    // extract needs the value to hold exactly a std::string, and the UUID constructor rejects
    // malformed text; both failures throw.
    return UuidValue(Poco::UUID(value.extract<std::string>()));
}
template <>
UriValue toValue<UriValue>(const Var& value) {
    return UriValue(Poco::URI(value.extract<std::string>()));
}
template <>
TextValue toValue<TextValue>(const Var& value) {
    // convert accepts any type Poco can turn into text, unlike the UUID and URI forms.
    return TextValue(value.convert<std::string>());
}
template <>
D::AttributeValueInteger toValue<D::AttributeValueInteger>(const Var& value) {
    return D::AttributeValueInteger(value.convert<long>());
}
template <>
D::AttributeValueIntegerUnsigned toValue<D::AttributeValueIntegerUnsigned>(const Var& value) {
    return D::AttributeValueIntegerUnsigned(value.convert<unsigned long>());
}
template <>
D::AttributeValueNumber toValue<D::AttributeValueNumber>(const Var& value) {
    return D::AttributeValueNumber(value.convert<double>());
}
template <>
D::AttributeValueBoolean toValue<D::AttributeValueBoolean>(const Var& value) {
    return D::AttributeValueBoolean(value.convert<bool>());
}
template <>
D::AttributeValueXObject toValue<D::AttributeValueXObject>(const Var& value) {
    return D::AttributeValueXObject(NuboDataConverter::extractValue<D::GenericXObject>(value));
}

bool isStoredUuid(const Var& reference, Poco::UUID& uuid) {
    if (reference.type() != typeid(std::string)) return false;
    const std::string& text = reference.extract<std::string>();
    // 36 is the length of the hyphenated UUID text, so only a whole bare UUID counts as the stored
    // form.
    return text.size() == 36 && uuid.tryParse(text);
}

}  // namespace

template <class V>
std::unique_ptr<D::AttributeBase> NuboDataConverter::createAttribute(long ownerId, const AttributeValue& value) {
    const Var& stored = value.getValue();
    // An empty value, or one without an attribute, yields no attribute.
    if (stored.isEmpty() || value.getAttribute().isNull()) return nullptr;
    if (value.isArray()) {
        // extract throws when an array value does not hold a list.
        const ValueListPtr list = stored.extract<ValueListPtr>();
        if (list.isNull()) return nullptr;
        std::vector<V> elements;
        elements.reserve(list->size());
        // Element conversions are not caught here, so one bad element throws out of the whole
        // call.
        for (const Var& element : *list) elements.push_back(toValue<V>(element));
        using Array = D::AttributeValueArray<V>;
        return std::unique_ptr<D::AttributeBase>(new D::Attribute<Array>(
            ownerId, value.getName(), std::unique_ptr<Array>(new Array(std::move(elements)))));
    }
    try {
        return std::unique_ptr<D::AttributeBase>(
            new D::Attribute<V>(ownerId, value.getName(), std::unique_ptr<V>(new V(toValue<V>(stored)))));
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}

std::unique_ptr<D::AttributeBase> NuboDataConverter::createAttribute(long ownerId, const AttributeValue& value) {
    if (value.getAttribute().isNull()) return nullptr;
    switch (value.getType()) {
    case String:
        // The id and URI keys are strings in the database but typed values in Nubo::Data.
        if (value.getName() == D::XObjectBase::KEY_ID) return createAttribute<UuidValue>(ownerId, value);
        if (value.getName() == D::XObjectBase::KEY_URI) return createAttribute<UriValue>(ownerId, value);
        return createAttribute<TextValue>(ownerId, value);
    case Integer: return createAttribute<D::AttributeValueInteger>(ownerId, value);
    case Number: return createAttribute<D::AttributeValueNumber>(ownerId, value);
    case Boolean: return createAttribute<D::AttributeValueBoolean>(ownerId, value);
    case ObjectRef: return createAttribute<D::AttributeValueXObject>(ownerId, value);
    case IntegerUnsigned: return createAttribute<D::AttributeValueIntegerUnsigned>(ownerId, value);
    }
    // A type outside the cases gives a null result.
    return nullptr;
}

D::GenericXObject NuboDataConverter::createXObjectGeneric(const XObject& object) {
    // The URI is passed empty here; a URI attribute value is written into the container below.
    D::GenericXObject generic(object.getName(), Poco::UUID(object.getUUID()), Poco::URI(), object.getDBID());
    D::AttributeContainer& container = generic.container();
    for (const auto& value : object.getAttributeValues()) {
        // Null entries, entries without an attribute and empty values are skipped.
        if (value.isNull() || value->getAttribute().isNull() || value->getValue().isEmpty()) continue;
        const std::string& name = value->getName();
        const Var& stored = value->getValue();
        if (name == D::XObjectBase::KEY_NAME) {
            container.setValue(name, TextValue(stored.extract<std::string>()));
        } else if (name == D::XObjectBase::KEY_ID) {
            container.setValue(name, toValue<UuidValue>(stored));
        } else if (name == D::XObjectBase::KEY_URI) {
            container.setValue(name, toValue<UriValue>(stored));
        } else {
            std::unique_ptr<D::AttributeBase> attribute;
            try {
                // generic.id() becomes the owner id of each attribute.
                attribute = createAttribute(generic.id(), *value);
            } catch (const Poco::Exception& e) {
                DB_LOG_ERROR("Failed to convert XObject attribute " + name + ": " + e.displayText());
            }
            // A null attribute aborts the whole conversion with a DataException. It comes either
            // from a failed conversion or from an exception logged above.
            if (!attribute) throw Poco::DataException("Failed to convert XObject attribute " + name);
            if (attribute->getValueBase() == nullptr) {
                // An attribute without a value base is not stored; instead it removes any earlier
                // value of that name.
                container.removeValue(name);
                continue;
            }
            Poco::SharedPtr<D::AttributeBase> shared(attribute.release());
            if (!container.setAttribute(std::move(shared))) {
                throw Poco::DataException("Failed to convert XObject attribute " + name);
            }
        }
    }
    // The UUID text must appear in the URI path: a URI ending in the object's UUID passes, and an
    // empty URI fails.
    const std::string uuidText = generic.getId().toString();
    if (generic.getUri().getPath().find(uuidText) == std::string::npos) {
        throw Poco::DataException("Invalid XObject - URI and UUID mismatch");
    }
    return generic;
}

template <>
D::GenericXObject NuboDataConverter::extractValue<D::GenericXObject>(const Var& reference) {
    if (reference.isEmpty()) {
        throw Poco::InvalidArgumentException("Unable to create XObject from empty object reference");
    }
    // A full object is converted with all its attributes.
    if (reference.type() == typeid(Poco::SharedPtr<XObject>)) {
        const auto& object = reference.extract<Poco::SharedPtr<XObject>>();
        if (object.isNull()) throw Poco::NullPointerException("Invalid value for object reference");
        return createXObjectGeneric(*object);
    }
    Poco::UUID stored;
    // A bare UUID gives an object with no name, no URI and db id -1, and skips the URI check of
    // createXObjectGeneric.
    if (isStoredUuid(reference, stored)) return D::GenericXObject(std::string(), stored, Poco::URI(), -1);

    Var converted = reference;
    Attribute::convertToObjectRef(converted);
    if (converted.isEmpty()) throw Poco::InvalidAccessException("Can not extract empty value.");
    const Poco::URI& uri = converted.extract<Poco::URI>();
    // The element segment of the reference path must be a UUID, or the constructor throws.
    const Poco::UUID uuid(Nubo::Command::UrlPath(uri).getElement());
    std::string name;
    // Only a JSON object can carry a name; other reference forms leave it empty.
    if (reference.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& json = reference.extract<Poco::JSON::Object::Ptr>();
        if (json.isNull()) throw Poco::NullPointerException("Invalid value for object reference");
        if (json->has("name")) name = json->get("name").convert<std::string>();
    }
    return D::GenericXObject(name, uuid, uri, -1);
}

}  // namespace DBData
}  // namespace Nubo
