/*
 * Describes one microservice as a GenericObject<ServiceBase>, keeping id, uri, name, port,
 * description and three string lists as attributes. It can be built from values, from another
 * ServiceBase, or from a JSON object through FromJson and fromJSON. The getters return plain
 * values or the stored list attributes. getSpecification caches a small JSON text built from the
 * name and description on first use.
 */
#include "Nubo/MicroServiceInfo.h"

#include <exception>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSONString.h>

#include "LibraryLog.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace {

using Data::AttributeValueInteger;
using Data::AttributeValueStringable;
using Data::ServiceBase;
using Data::XObjectBase;

/// The texts of a registry list: empty when the first element is no JSON
/// string; later elements as the JSON library writes them (a JSON null
/// raises "Can not convert empty value.").
std::vector<std::string> textList(const Poco::JSON::Array* array) {
    std::vector<std::string> texts;
    // A null or empty array gives an empty list. [1,"a"] also gives an empty list because the
    // first element is not a string, while ["a",1] gives "a" and "1".
    if (array == nullptr || array->size() == 0 || !array->get(0).isString()) return texts;
    texts.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i)
        texts.push_back(array->get(static_cast<unsigned>(i)).convert<std::string>());
    return texts;
}

const Poco::JSON::Array* memberArray(const Poco::JSON::Object& object, const std::string& key) {
    return Util::JSONTools::extractJsonArray(object.get(key));
}

}  // namespace

MicroServiceInfo::MicroServiceInfo(long id) : Data::GenericObject<ServiceBase>(id) {}

// The object id is -1, so no registry id is held. All three lists start empty so that the list
// getters do not throw.
MicroServiceInfo::MicroServiceInfo(const Poco::UUID& id, const Poco::URI& uri, const std::string& name,
                                   std::uint16_t port, const std::string& description)
    : Data::GenericObject<ServiceBase>(name, id, uri, -1) {
    setPort(port);
    setDescription(description);
    setPrivileges(StringArray(std::vector<std::string>()));
    setServiceCategories(StringArray(std::vector<std::string>()));
    setVersions(StringArray(std::vector<std::string>()));
}

// An id or uri missing in the source is removed here as well, while name, port, description and
// the lists are always copied.
MicroServiceInfo::MicroServiceInfo(const ServiceBase& source) : MicroServiceInfo(-1) {
    if (source.hasValue(KEY_ID)) {
        m_attributes.setValue(KEY_ID, AttributeValueStringable<Poco::UUID>(source.getId()));
    } else {
        m_attributes.removeValue(KEY_ID);
    }
    if (source.hasValue(KEY_URI)) {
        m_attributes.setValue(KEY_URI, AttributeValueStringable<Poco::URI>(source.getUri()));
    } else {
        m_attributes.removeValue(KEY_URI);
    }
    m_attributes.setValue(KEY_NAME, AttributeValueStringable<std::string>(source.getName()));
    setPort(source.getPort());
    setDescription(source.getDescription());
    setPrivileges(StringArray(source.getPrivileges()));
    setServiceCategories(StringArray(source.getServiceCategories()));
    setVersions(StringArray(source.getVersions()));
}

// Returns null for a null object or when fromJSON throws. For example, a missing "port" fails the
// conversion and is logged at level 3, and the partly filled object is discarded.
std::unique_ptr<MicroServiceInfo> MicroServiceInfo::FromJson(const Poco::JSON::Object::Ptr& object) {
    if (object.isNull()) return nullptr;
    std::unique_ptr<MicroServiceInfo> info(new MicroServiceInfo(-1));
    try {
        if (info->fromJSON(object)) return info;
    } catch (const std::exception& e) {
        NUBOLIB_LOG(3, "NuboLib/src/MicroServiceInfo",
                    std::string("Invalid JSON object for MicroServiceInfo - ") + e.what());
    }
    return nullptr;
}

// Name, description and port must be present, or their conversion throws; id and uri are optional.
// The port is converted to an unsigned 32-bit number. Versions are always stored, as an empty list
// when no array is found.
bool MicroServiceInfo::fromJSON(const Poco::JSON::Object::Ptr& object) {
    if (object.isNull()) return false;
    m_attributes.setValue(KEY_NAME,
                          AttributeValueStringable<std::string>(object->get(KEY_NAME).convert<std::string>()));
    setDescription(object->get(KEY_DESCRIPTION).convert<std::string>());
    setPort(object->get(KEY_PORT).convert<Poco::UInt32>());
    if (object->has(KEY_ID)) {
        m_attributes.setValue(
            KEY_ID, AttributeValueStringable<Poco::UUID>(Poco::UUID(object->get(KEY_ID).convert<std::string>())));
    }
    if (object->has(KEY_URI)) {
        m_attributes.setValue(
            KEY_URI, AttributeValueStringable<Poco::URI>(Poco::URI(object->get(KEY_URI).convert<std::string>())));
    }
    // A present list is stored even when it is empty: a service without
    // privileges or categories is an empty list, not a missing one.
    if (const Poco::JSON::Array* privileges = memberArray(*object, KEY_PRIVILEGES)) {
        setPrivileges(StringArray(textList(privileges)));
    }
    if (const Poco::JSON::Array* categories = memberArray(*object, KEY_SERVICE_CATEGORIES)) {
        setServiceCategories(StringArray(textList(categories)));
    }
    setVersions(StringArray(textList(memberArray(*object, KEY_VERSIONS))));
    return true;
}

// The port is stored as a long and narrowed to 32 bits when read.
std::uint32_t MicroServiceInfo::getPort() const {
    return static_cast<std::uint32_t>(m_attributes.getValue<AttributeValueInteger>(KEY_PORT).getValue());
}

// Returns an empty string when no description is stored.
std::string MicroServiceInfo::getDescription() const {
    if (!m_attributes.contains(KEY_DESCRIPTION)) return std::string();
    return m_attributes.getValue<AttributeValueStringable<std::string>>(KEY_DESCRIPTION).getValue();
}

// Throws InvalidAccessException when the attribute is missing or has no value. The returned
// reference points into the container and stays valid only until that attribute is replaced.
const MicroServiceInfo::StringArray& MicroServiceInfo::listAttribute(const std::string& name) const {
    if (m_attributes.getValue(name) == nullptr) {
        throw Poco::InvalidAccessException("attribute " + name + " is not set");
    }
    return m_attributes.getValue<StringArray>(name);
}

const MicroServiceInfo::StringArray& MicroServiceInfo::getPrivilegesAttribute() const {
    return listAttribute(KEY_PRIVILEGES);
}

const MicroServiceInfo::StringArray& MicroServiceInfo::getServiceCategoriesAttribute() const {
    return listAttribute(KEY_SERVICE_CATEGORIES);
}

// Unlike the privilege and category getters, this returns a copy of the list.
MicroServiceInfo::StringArray MicroServiceInfo::getVersionsAttribute() const { return listAttribute(KEY_VERSIONS); }

namespace {

// Unwraps each element of the list into its plain text.
std::vector<std::string> texts(const Data::AttributeValueStringArray& array) {
    std::vector<std::string> out;
    out.reserve(array.size());
    for (const auto& element : array.getValue()) out.push_back(element.getValue());
    return out;
}

}  // namespace

std::vector<std::string> MicroServiceInfo::getPrivileges() const { return texts(getPrivilegesAttribute()); }

std::vector<std::string> MicroServiceInfo::getServiceCategories() const {
    return texts(getServiceCategoriesAttribute());
}

std::vector<std::string> MicroServiceInfo::getVersions() const { return texts(listAttribute(KEY_VERSIONS)); }

std::string MicroServiceInfo::getIdString() const { return getId().toString(); }

std::string MicroServiceInfo::getUriString() const { return getUri().toString(); }

// Built once and cached in m_describingJson, so later changes to the name or description are not
// reflected. Both values are quoted and escaped as JSON strings, so a name a"b gives "a\"b".
const std::string& MicroServiceInfo::getSpecification() const {
    if (m_describingJson.empty()) {
        m_describingJson = "{\"name\": " + Poco::toJSON(getName(), Poco::JSON_WRAP_STRINGS) +
                          ",\"description\": " + Poco::toJSON(getDescription(), Poco::JSON_WRAP_STRINGS) +
                          ",\"resources\": {}}";
    }
    return m_describingJson;
}

void MicroServiceInfo::setPort(std::uint32_t port) {
    m_attributes.setValue(KEY_PORT, AttributeValueInteger(static_cast<long>(port)));
}

void MicroServiceInfo::setDescription(const std::string& description) {
    m_attributes.setValue(KEY_DESCRIPTION, AttributeValueStringable<std::string>(description));
}

void MicroServiceInfo::setPrivileges(const StringArray& privileges) {
    m_attributes.setValue(KEY_PRIVILEGES, privileges);
}

void MicroServiceInfo::setPrivileges(StringArray&& privileges) {
    m_attributes.setValue(KEY_PRIVILEGES, std::move(privileges));
}

void MicroServiceInfo::setServiceCategories(const StringArray& categories) {
    m_attributes.setValue(KEY_SERVICE_CATEGORIES, categories);
}

void MicroServiceInfo::setServiceCategories(StringArray&& categories) {
    m_attributes.setValue(KEY_SERVICE_CATEGORIES, std::move(categories));
}

void MicroServiceInfo::setVersions(const StringArray& versions) { m_attributes.setValue(KEY_VERSIONS, versions); }

void MicroServiceInfo::setVersions(StringArray&& versions) { m_attributes.setValue(KEY_VERSIONS, std::move(versions)); }

// Sets the id and a root uri made from it, so a UUID text X gives the uri "/X".
void MicroServiceInfo::updateServiceId(const Poco::UUID& id) {
    m_attributes.setValue(KEY_ID, AttributeValueStringable<Poco::UUID>(id));
    m_attributes.setValue(KEY_URI, AttributeValueStringable<Poco::URI>(Poco::URI("/" + id.toString())));
}

}  // namespace Nubo
