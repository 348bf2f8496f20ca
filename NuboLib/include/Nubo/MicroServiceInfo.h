#pragma once
// The description of one NuBo service as the service registry knows it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/GenericObject.h"
#include "Nubo/Data/ServiceBase.h"

namespace Nubo {

/// A NuBo service: "name", "id" (UUID, assigned by the registry), "uri",
/// "description", "port" and the text lists "privileges",
/// "serviceCategories" and "versions", all kept as attributes, so that its
/// JSON form (`toJSON(0)`) is the registry's entry. Numeric object id -1.
/// No lock: one thread at a time.
class MicroServiceInfo : public Data::GenericObject<Data::ServiceBase> {
public:
    using StringArray = Data::AttributeValueStringArray;

    /// An empty description without attributes.
    explicit MicroServiceInfo(long id);
    /// All eight attributes, the three lists empty. A non-empty URI whose
    /// path does not contain the UUID's text throws `Poco::DataException`.
    MicroServiceInfo(const Poco::UUID& id, const Poco::URI& uri, const std::string& name, std::uint16_t port,
                     const std::string& description);
    /// A snapshot of any service; "id" and "uri" only when the source has
    /// them.
    explicit MicroServiceInfo(const Data::ServiceBase& source);

    /// A registry entry as a new description; null (and an error record)
    /// when the entry cannot be read, null without a record for a null
    /// pointer.
    static std::unique_ptr<MicroServiceInfo> FromJson(const Poco::JSON::Object::Ptr& object);
    /// Fills this description from a registry entry. False for a null
    /// pointer; throws the JSON and Poco conversion errors, keeping what was
    /// stored before the failing member.
    bool fromJSON(const Poco::JSON::Object::Ptr& object);

    std::uint32_t getPort() const override;
    std::string getDescription() const override;
    std::vector<std::string> getPrivileges() const override;
    std::vector<std::string> getServiceCategories() const override;
    std::vector<std::string> getVersions() const override;
    /// Each throws `Poco::InvalidAccessException` "attribute <name> is not
    /// set" when the list is missing.
    const StringArray& getPrivilegesAttribute() const;
    const StringArray& getServiceCategoriesAttribute() const;
    StringArray getVersionsAttribute() const;

    std::string getIdString() const;
    std::string getUriString() const;
    /// `{"name": <name>,"description": <description>,"resources": {}}`, the
    /// texts as JSON strings; built once, on the first call.
    const std::string& getSpecification() const override;
    std::vector<std::string> getResources() const override { return {}; }

    void setPort(std::uint32_t port);
    void setDescription(const std::string& description);
    void setPrivileges(const StringArray& privileges);
    void setPrivileges(StringArray&& privileges);
    void setServiceCategories(const StringArray& categories);
    void setServiceCategories(StringArray&& categories);
    void setVersions(const StringArray& versions);
    void setVersions(StringArray&& versions);
    /// Stores `id` under "id" and "/" + its text under "uri".
    void updateServiceId(const Poco::UUID& id) override;

private:
    const StringArray& listAttribute(const std::string& name) const;

    mutable std::string m_describingJson;
};

}  // namespace Nubo
