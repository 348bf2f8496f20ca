/*
 * Trims JSON trees built from data objects down to a requested depth or to a set of named members.
 * Beyond the kept depth, both expansions reduce nested objects, and the objects inside nested
 * arrays, to the attributes that XObjectBase::isXObjectAttribute accepts; members held by value
 * are left untouched.
 */
#include "Nubo/Command/Query/Expansion.h"

#include <algorithm>

#include <Poco/NumberParser.h>
#include <Poco/StringTokenizer.h>

#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Command {

namespace {
const int MAX_LEVEL = 3;

/// Runs `expandObject` or `expandArray` on a member holding a shared object
/// or array; values held by value are left alone.
void expandMember(Poco::JSON::Object& object, const std::string& name, int level) {
    Poco::JSON::Object::Ptr nested = object.getObject(name);
    if (!nested.isNull()) {
        ExpandParameter::expandObject(*nested, level);
        return;
    }
    Poco::JSON::Array::Ptr array = object.getArray(name);
    if (!array.isNull()) ExpandParameter::expandArray(*array, level);
}
}  // namespace

// Each step down lowers the level by one, and a negative level strips the object: level 1 keeps
// the top object and its nested objects whole and strips objects two steps down.
void ExpandParameter::expandObject(Poco::JSON::Object& object, int level) {
    std::vector<std::string> names;
    object.getNames(names);
    for (const auto& name : names) {
        if (level < 0) {
            if (!Nubo::Data::XObjectBase::isXObjectAttribute(name)) object.remove(name);
        } else {
            expandMember(object, name, level - 1);
        }
    }
}

void ExpandParameter::expandArray(Poco::JSON::Array& array, int level) {
    // The first element decides the array's kind: an array that does not start with an object is
    // left as it is.
    if (array.size() == 0 || !array.isObject(0)) return;
    for (unsigned i = 0; i < array.size(); ++i) {
        Poco::JSON::Object::Ptr element = array.get(i).extract<Poco::JSON::Object::Ptr>();
        if (!element.isNull()) expandObject(*element, level);
    }
}

LevelExpansion::LevelExpansion(const std::string& text) {
    int parsed = 0;
    // The text is parsed with "," as thousands separator; text that does not parse keeps the
    // default level and validity, a negative level marks the parameter invalid, and a level above
    // 3 is ignored.
    if (!Poco::NumberParser::tryParse(text, parsed, ',')) return;
    if (parsed < 0) {
        setValid(false);
    } else if (parsed <= MAX_LEVEL) {
        m_level = static_cast<unsigned int>(parsed);
    }
}

Poco::JSON::Object::Ptr LevelExpansion::apply(const Nubo::Data::XObjectBase& object) const {
    return object.toJSON(static_cast<int>(m_level));
}

void LevelExpansion::apply(Poco::JSON::Object& object) const { expandObject(object, static_cast<int>(m_level)); }

PropertyExpansion::PropertyExpansion(const std::string& text) {
    Poco::StringTokenizer tokens(text, ",", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    m_properties.assign(tokens.begin(), tokens.end());
}

Poco::JSON::Object::Ptr PropertyExpansion::apply(const Nubo::Data::XObjectBase& object) const {
    return object.toJSON(m_properties);
}

void PropertyExpansion::apply(Poco::JSON::Object& object) const {
    std::vector<std::string> names;
    object.getNames(names);
    for (const auto& name : names) {
        const bool named = std::find(m_properties.begin(), m_properties.end(), name) != m_properties.end();
        // Named members get level 0, which keeps their own members but strips the objects inside
        // them; every other nested member is stripped.
        expandMember(object, name, named ? 0 : -1);
    }
}

}  // namespace Command
}  // namespace Nubo
