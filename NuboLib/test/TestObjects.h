#pragma once
// Small builders for the data-model tests.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/AttributeValueObject.h"
#include "Nubo/Data/GenericObject.h"

namespace nubo_test {

/// A UUID whose last group is `n` in hexadecimal.
inline Poco::UUID uuid(unsigned n) {
    std::ostringstream text;
    text << "6ba7b810-9dad-11d1-80b4-" << std::hex;
    text.width(12);
    text.fill('0');
    text << n;
    return Poco::UUID(text.str());
}

/// An object with "id", "name" and "uri" ("/<service>/<resource>/<uuid>").
inline Nubo::Data::GenericXObject object(const std::string& name, unsigned n, long id = -1) {
    return Nubo::Data::GenericXObject(name, uuid(n), Poco::URI("/Svc/res/" + uuid(n).toString()), id);
}

/// The compact JSON text of a value as a member "v" of an object.
inline std::string jsonOf(const Poco::Dynamic::Var& value) {
    Poco::JSON::Object holder;
    holder.set("v", value);
    std::ostringstream out;
    holder.stringify(out);
    return out.str();
}

inline std::string jsonOf(const Poco::JSON::Object::Ptr& object) {
    std::ostringstream out;
    object->stringify(out);
    return out.str();
}

template <class V, class T>
std::vector<V> elements(std::initializer_list<T> values) {
    std::vector<V> out;
    for (const T& value : values) out.emplace_back(value);
    return out;
}

}  // namespace nubo_test
