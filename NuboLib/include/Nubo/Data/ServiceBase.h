#pragma once
// The interface of NuBo service descriptions.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Poco/UUID.h>

#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Data {

/// A data object that describes a NuBo service.
class ServiceBase : public XObjectBase {
public:
    static const std::string KEY_PRIVILEGES;
    static const std::string KEY_SERVICE_CATEGORIES;
    static const std::string KEY_VERSIONS;
    static const std::string KEY_PORT;
    static const std::string KEY_DESCRIPTION;

    explicit ServiceBase(long id) : XObjectBase(id) {}
    explicit ServiceBase(const XObjectBase& other) : XObjectBase(other) {}
    explicit ServiceBase(XObjectBase&& other) : XObjectBase(std::move(other)) {}

    virtual std::vector<std::string> getPrivileges() const = 0;
    virtual std::vector<std::string> getServiceCategories() const = 0;
    virtual std::vector<std::string> getVersions() const = 0;
    virtual std::string getDescription() const = 0;
    virtual std::uint32_t getPort() const = 0;
    /// A JSON text naming the service and its resources.
    virtual const std::string& getSpecification() const = 0;
    virtual void updateServiceId(const Poco::UUID& id) = 0;
    /// The ports the service is served on: here the one `getPort`.
    virtual std::vector<std::uint32_t> getAllPorts() const { return {getPort()}; }
    /// The names of the service's resources.
    virtual std::vector<std::string> getResources() const = 0;
};

}  // namespace Data
}  // namespace Nubo
