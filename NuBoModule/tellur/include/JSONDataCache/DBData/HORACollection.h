#pragma once
// The descriptions of the application's NuBo services FactoryReset and Time.

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/ServiceCollection.h"

namespace Nubo {
namespace DBData {

/// Schemas only, no objects: FactoryReset (resource `resets`) and Time
/// (resources `timeSettings` and `times`), both on port 29711, with their
/// attributes, constraints, the endpoints that say what a client may post,
/// and the JSON self-description texts the database hands out unchanged.
///
/// Every build gives the services and resources fresh random identifiers.
/// Threading: built and read on one thread at a time.
class HORACollection : public ServiceCollection {
public:
    static constexpr unsigned short SERVICE_PORT = 29711;

    ~HORACollection() override = default;

    /// Replaces the services by "FactoryReset" and "Time", built anew.
    void initialise() override;

    /// One service, built completely; no map is touched.
    static Poco::SharedPtr<Service> createFactoryReset();
    static Poco::SharedPtr<Service> createTime();
};

}  // namespace DBData
}  // namespace Nubo
