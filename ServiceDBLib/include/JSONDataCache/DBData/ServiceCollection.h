#pragma once
// A set of service descriptions that a service database is built over.

#include <map>
#include <string>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Service.h"

namespace Nubo {
namespace DBData {

/// Owns the services by name. A database made over `getServices()` keeps a
/// reference to the map, so the collection must outlive it; `initialise()`
/// must not run again while such a database is in use.
class ServiceCollection {
public:
    using ServiceMap = std::map<std::string, Poco::SharedPtr<Service>>;

    ServiceCollection() = default;
    ServiceCollection(const ServiceCollection&) = delete;
    ServiceCollection& operator=(const ServiceCollection&) = delete;
    virtual ~ServiceCollection() { m_services.clear(); }

    /// Builds the services, replacing those held.
    virtual void initialise() = 0;

    ServiceMap& getServices() { return m_services; }
    const ServiceMap& getServices() const { return m_services; }

protected:
    ServiceMap m_services;
};

}  // namespace DBData
}  // namespace Nubo
