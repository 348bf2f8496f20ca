/*
 * Builds the schemas that the service database serves for the application's two services,
 * FactoryReset and Time, with no objects in them. `newService` and `newResource` give each service
 * and resource its name, database number, description, self-description text and a freshly
 * generated identifier; `newResource` also adds the resource to its service. `ElementBuilder` then
 * collects each resource's attributes with their constraints, plus one endpoint per postable
 * attribute, and `attachTo` hangs the finished element on the resource. `initialise` discards the
 * map and fills it again from the two `create` functions.
 */
#include "JSONDataCache/DBData/HORACollection.h"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "HORASchemaTexts.h"
#include "JSONDataCache/DBData/Constraint.h"
#include "JSONDataCache/DBData/Element.h"
#include "JSONDataCache/DBData/Endpoint.h"
#include "JSONDataCache/DBData/Resource.h"

namespace Nubo {
namespace DBData {

// The application's own schema classes: they add nothing, but keep its
// schema objects apart from those of other collections in a debugger.
namespace Internal {
class Service : public DBData::Service {};
class Resource : public DBData::Resource {
public:
    using DBData::Resource::Resource;
};
class Element : public DBData::Element {
public:
    using DBData::Element::Element;
};
class Attribute : public DBData::Attribute {
public:
    using DBData::Attribute::Attribute;
};
}  // namespace Internal

namespace {

namespace T = HORATexts;

// Anchored at both ends: five hexadecimal groups of 8, 4, 4, 4 and 12 characters, joined by
// hyphens, in either letter case.
const char* const UUID_FORMAT =
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$";
const char* const URI_FORMAT = R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)";
// Seconds are required and a three-digit fraction is optional. The zone is required as well,
// either "Z" or a signed hh:mm offset.
const char* const DATE_TIME_FORMAT = R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?((Z|(\+|\-)\d{2}:\d{2}))$)";

/// Builds one element's attributes and the endpoints of its postable ones.
class ElementBuilder {
public:
    // The map is keyed by name, so adding a name a second time replaces the earlier attribute. A
    // null constraint leaves the attribute without constraints.
    ElementBuilder& add(const std::string& name, AttributeType type,
                        Poco::SharedPtr<aConstraint> constraint = Poco::SharedPtr<aConstraint>()) {
        Poco::SharedPtr<DBData::Attribute> attribute(new Internal::Attribute(name, type, false));
        if (!constraint.isNull()) attribute->setConstraints({constraint});
        attributes[name] = attribute;
        return *this;
    }
    /// The named attribute may be read and posted, never deleted.
    ElementBuilder& postable(const std::string& name, bool required) {
        // `attributes.at` throws std::out_of_range for a name not added yet, so every `postable`
        // call must follow the `add` of that name.
        Endpoint endpoint;
        endpoint.setGet(true);
        endpoint.setPost(true);
        endpoint.setRequired(required);
        endpoint.setAttribute(attributes.at(name));
        endpoints.push_back(endpoint);
        return *this;
    }
    /// Makes the element the resource's, with the collected attributes and
    /// endpoints; the resource itself may only be read.
    void attachTo(DBData::Resource& resource, const char* name, long dbId) {
        // The resource's own endpoints are replaced by a single read-only one. Any endpoints it
        // had before are dropped.
        Poco::SharedPtr<DBData::Element> element(new Internal::Element(resource));
        element->setName(name);
        element->setDBID(dbId);
        resource.setElement(element);
        element->setAttributes(attributes);
        element->setEndpoints(endpoints);
        resource.setEndpoints(Endpoint::List{readOnly()});
    }

    static Endpoint readOnly() {
        Endpoint endpoint;
        endpoint.setGet(true);
        return endpoint;
    }

private:
    Element::AttributeMap attributes;
    // The list starts with one read-only endpoint, and each `postable` call appends one more. For
    // timeSettings that gives 1 + 3 = 4 endpoints on the element.
    Endpoint::List endpoints{readOnly()};
};

Poco::SharedPtr<aConstraint> format(const char* expression) {
    Poco::SharedPtr<ConstraintFormat> constraint(new ConstraintFormat());
    constraint->setFormat(expression);
    return constraint;
}

Poco::SharedPtr<aConstraint> oneOf(const std::vector<std::string>& texts) {
    Poco::SharedPtr<ConstraintEnum> constraint(new ConstraintEnum());
    constraint->setEnumValues(std::set<std::string>(texts.begin(), texts.end()));
    return constraint;
}

// Callers pass Int64 bounds for Integer attributes and UInt64 bounds for IntegerUnsigned ones.
Poco::SharedPtr<aConstraint> range(const Poco::Dynamic::Var& minimum, const Poco::Dynamic::Var& maximum) {
    Poco::SharedPtr<ConstraintResolution> constraint(new ConstraintResolution());
    constraint->setMinimum(minimum);
    constraint->setMaximum(maximum);
    return constraint;
}

// Spans the whole unsigned 64-bit range, from 0 to 18446744073709551615.
Poco::SharedPtr<aConstraint> unsigned64() {
    return range(Poco::UInt64(0), std::numeric_limits<Poco::UInt64>::max());
}

Service::SharedTextList texts(std::initializer_list<const char*> list) {
    Service::SharedTextList out;
    // Each text becomes a newly allocated string that is held by its element of the list.
    for (const char* text : list) out.emplace_back(new std::string(text));
    return out;
}

Poco::SharedPtr<DBData::Service> newService(const char* name, long dbId, const char* description,
                                            const std::string& spec) {
    Poco::SharedPtr<DBData::Service> service(new Internal::Service());
    service->setName(name);
    service->setDBID(dbId);
    // Generated anew on every call, so each rebuild gives the service a different identifier.
    service->generateId();
    service->setDescription(description);
    service->setPort(HORACollection::SERVICE_PORT);
    service->setSpec(spec);
    return service;
}

Poco::SharedPtr<DBData::Resource> newResource(DBData::Service& service, const char* name, long dbId,
                                              const char* description, const std::string& spec) {
    Poco::SharedPtr<DBData::Resource> resource(new Internal::Resource(service));
    resource->setName(name);
    resource->setDBID(dbId);
    // The database number counts within the service: timeSettings is 1 and times is 2 under Time,
    // while resets is 1 under FactoryReset.
    resource->generateId();
    resource->setDescription(description);
    resource->setSpec(spec);
    service.addResource(resource);
    return resource;
}

}  // namespace

void HORACollection::initialise() {
    // Clearing first leaves exactly the two services below in the map, even if it held others
    // before.
    m_services.clear();
    m_services["FactoryReset"] = createFactoryReset();
    m_services["Time"] = createTime();
}

Poco::SharedPtr<DBData::Service> HORACollection::createFactoryReset() {
    Poco::SharedPtr<DBData::Service> service =
        newService("FactoryReset", 1, T::FACTORY_RESET_DESCRIPTION, T::factoryResetServiceSpec());
    // FactoryReset has the single category "car". Time, further down, gets an empty category list.
    service->setServiceCategories(texts({"car"}));
    service->setPrivileges(texts({"/"}));
    service->setVersions(texts({"1.3.0"}));

    auto resets = newResource(*service, "resets", 1, T::RESETS_DESCRIPTION, T::resetsSpec());
    // Only "isFactoryDefault" can be posted, and a post must carry it because it is required. All
    // other attributes can only be read.
    ElementBuilder()
        .add("id", String, format(UUID_FORMAT))
        .add("name", String)
        .add("uri", String, format(URI_FORMAT))
        .add("category", String, oneOf(T::resetCategories()))
        .add("isFactoryDefault", Boolean)
        .add("lastReset", String, format(DATE_TIME_FORMAT))
        .add("restrictionReason", String, oneOf(T::restrictionReasons()))
        .postable("isFactoryDefault", true)
        .attachTo(*resets, "resetObject", 1);
    return service;
}

Poco::SharedPtr<DBData::Service> HORACollection::createTime() {
    Poco::SharedPtr<DBData::Service> service = newService("Time", 2, T::TIME_DESCRIPTION, T::timeServiceSpec());
    service->setServiceCategories(Service::SharedTextList());
    service->setPrivileges(texts({"/"}));
    service->setVersions(texts({"0.4.3"}));

    auto timeSettings =
        newResource(*service, "timeSettings", 1, T::TIME_SETTINGS_DESCRIPTION, T::timeSettingsSpec());
    // All three postable attributes are optional. The timeZoneOffset bounds allow from -720 to
    // 840.
    ElementBuilder()
        .add("dstActive", Boolean)
        .add("id", String, format(UUID_FORMAT))
        .add("name", String)
        .add("timeMode", String, oneOf({"Automatic", "Manual"}))
        .add("timeZoneOffset", Integer, range(Poco::Int64(-720), Poco::Int64(840)))
        .add("uri", String, format(URI_FORMAT))
        .postable("dstActive", false)
        .postable("timeMode", false)
        .postable("timeZoneOffset", false)
        .attachTo(*timeSettings, "timeSettingObject", 1);

    auto times = newResource(*service, "times", 2, T::TIMES_DESCRIPTION, T::timesSpec());
    // "date" and "time" are postable but carry no format constraint; their content is checked
    // further on, not here.
    ElementBuilder()
        .add("date", String)
        .add("id", String, format(UUID_FORMAT))
        .add("name", String)
        .add("pltOffset", IntegerUnsigned, unsigned64())
        .add("standby", Integer, range(Poco::Int64(0), Poco::Int64(131068)))
        .add("time", String)
        .add("type", String, oneOf({"CustomerTime", "UTC"}))
        .add("unix", IntegerUnsigned, unsigned64())
        .add("uri", String, format(URI_FORMAT))
        .add("vehicleOffTime", Integer, range(Poco::Int64(0), Poco::Int64(16372)))
        .postable("date", false)
        .postable("time", false)
        .attachTo(*times, "timeObject", 2);
    return service;
}

}  // namespace DBData
}  // namespace Nubo
