// The JSON form of a stored object read one member at a time, so that a
// search or a sort can read the members it needs without copying,
// expanding and writing the whole object.

#include "JSONDataCache/DBDataToJSONTransformator.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace JSONDataCache {

using DBData::AttributeValue;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

// Reads a stored object's members as they would appear in its JSON output, one at a time, so
// searches can test members without building the whole object. readableInPlace checks what the
// readers rely on: no null value or attribute, no DB id of -1, values in stored form, names
// strictly ascending, and a stored id equal to the UUID. memberOf and memberNamed give one member,
// expanding references and arrays into a caller's scratch Var. anyMember walks all members in name
// order, with the UUID-derived id inserted at its place. passesSearch combines these for attribute
// and free-text searches.
const std::string& keyId() { return Data::XObjectBase::KEY_ID; }

/// Whether the value holds what the store writes for its attribute: the
/// JSON output and the expansion throw on anything else.
bool inStoredForm(const AttributeValue& value) {
    const Var& stored = value.getValue();
    if (stored.isEmpty()) return true;
    // handleAttributeValue extracts a ValueListPtr from arrays, and a scalar reference must still
    // be the stored string, not an expanded object.
    if (value.isArray()) return stored.type() == typeid(DBData::ValueListPtr);
    if (value.getType() == DBData::ObjectRef) return stored.type() == typeid(std::string);
    return true;
}

}  // namespace

bool JSONDataCache::readableInPlace(const XObject& object) {
    const std::string* previous = nullptr;
    for (const auto& value : object.getAttributeValues()) {
        // Null values and attributes are refused here because memberNamed and anyMember
        // dereference them without checks.
        if (value.isNull() || value->getAttribute().isNull() || value->getDBID() == -1) return false;
        if (!inStoredForm(*value)) return false;
        const std::string& name = value->getName();
        // Names must rise strictly, which rules out duplicates, so the first match in memberNamed
        // is the only one, and anyMember can place the id by comparison.
        if (previous != nullptr && !(*previous < name)) return false;
        previous = &name;
        if (name == keyId() && !value->getValue().isEmpty()) {
            // The JSON output refuses an "id" other than the UUID text.
            const Var& id = value->getValue();
            if (value->isArray() || value->getType() != DBData::String || id.type() != typeid(std::string) ||
                id.extract<std::string>() != object.getUUID()) {
                return false;
            }
        }
    }
    return true;
}

const Var* JSONDataCache::memberOf(const XObject& object, const AttributeValue& value, int level, Var& scratch) {
    // Scalars that are not references are returned as stored, pointing into the object. Arrays and
    // references are expanded on a copy and converted into scratch, so that result lives only
    // until scratch is reused.
    if (value.getValue().isEmpty()) return nullptr;
    if (!value.isArray() && value.getType() != DBData::ObjectRef) return &value.getValue();
    AttributeValue expanded(value);
    std::vector<std::string> path{object.getUUID()};
    expandValue(object, expanded, level, path);
    // Returns null when handleAttributeValue rejects the member, for example a member other than
    // id, uri or name when level is below zero.
    if (!DBDataToJSONTransformator::handleAttributeValue(expanded.getType(), expanded.getName(), expanded.isArray(),
                                                         expanded.getValue(), level, scratch)) {
        return nullptr;
    }
    return &scratch;
}

const Var* JSONDataCache::memberNamed(const XObject& object, const std::string& name, int level, Var& scratch) {
    for (const auto& value : object.getAttributeValues()) {
        if (value->getName() != name) continue;
        // A stored empty id counts as absent and falls through to the UUID, as the JSON output
        // does.
        if (name == keyId() && value->getValue().isEmpty()) break;
        return memberOf(object, *value, level, scratch);
    }
    if (name != keyId()) return nullptr;
    // Written from the UUID when no "id" is stored.
    scratch = object.getUUID();
    return &scratch;
}

bool JSONDataCache::anyMember(const XObject& object, int level, const std::function<bool(const Var&)>& accepts) {
    bool idDone = false;
    Var scratch;
    for (const auto& value : object.getAttributeValues()) {
        const std::string& name = value->getName();
        // The first name that is not below the id key marks where the id sits in sorted output. A
        // stored id is tested as it stands, or as the UUID if empty; otherwise the UUID is tested
        // before this member. If every name sorts below, the UUID is tested last.
        if (!idDone && !(name < keyId())) {
            idDone = true;
            if (name == keyId()) {
                if (accepts(value->getValue().isEmpty() ? Var(object.getUUID()) : value->getValue())) return true;
                continue;
            }
            if (accepts(Var(object.getUUID()))) return true;
        }
        const Var* member = memberOf(object, *value, level, scratch);
        if (member != nullptr && accepts(*member)) return true;
    }
    return !idDone && accepts(Var(object.getUUID()));
}

bool JSONDataCache::passesSearch(const XObject& object, int level, const AttributeSearches& attributes,
                                 const FreetextSearches& freetexts) {
    Var scratch;
    for (const auto& search : attributes) {
        // Every attribute search must match its named member; a null search or a missing member
        // fails the object.
        if (search.isNull()) return false;
        const Var* member = memberNamed(object, search->getAttributeName(), level, scratch);
        if (member == nullptr || !search->match(*member)) return false;
    }
    // Each free-text search needs at least one member, the id included, that it matches.
    for (const auto& search : freetexts) {
        if (search.isNull()) return false;
        if (!anyMember(object, level, [&search](const Var& member) { return search->match(member); })) return false;
    }
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
