#pragma once
// The application's handler of client-side creations, updates and deletions
// of NuBo objects, and what it receives.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "Mapping/OperationResult.h"
#include "Nubo/Data/Attribute.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Mapping {

using AttributeMap = std::map<std::string, Poco::SharedPtr<Nubo::Data::AttributeBase>>;

/// The changes of one object, converted to the request model's attributes.
struct ProcessingData {
    long dbId = -1;
    /// Empty when the JSON processing produced no values; the handler may
    /// take entries out.
    Poco::SharedPtr<AttributeMap> attributes;
    const Poco::JSON::Object* json = nullptr;
};

/// Called on the library's worker thread; must not wait for the worker. The
/// object handed over is a view of a copy of the database object and must
/// not be kept beyond the call.
class IServiceDataHandler {
public:
    virtual ~IServiceDataHandler() = default;
    virtual OperationResult::Enum handleCreatedXObject(const std::string& service, const std::string& resource,
                                                       const Nubo::Data::XObjectBase& object,
                                                       ProcessingData& data) = 0;
    virtual OperationResult::Enum handleUpdateXObject(const std::string& service, const std::string& resource,
                                                      const Nubo::Data::XObjectBase& object, ProcessingData& data) = 0;
    virtual OperationResult::Enum handleDeleteXObjectRequested(const std::string& service, const std::string& resource,
                                                               const Nubo::Data::XObjectBase& object) = 0;
    virtual OperationResult::Enum handleDeleteXObjectSuccessful(const std::string& service,
                                                                const std::string& resource,
                                                                const Nubo::Data::XObjectBase& object) = 0;
    virtual OperationResult::Enum handleDeleteAttributesRequested(const std::string& service,
                                                                  const std::string& resource,
                                                                  const Nubo::Data::XObjectBase& object,
                                                                  const std::vector<std::string>& names) = 0;
    virtual OperationResult::Enum handleDeleteAttributesSuccessful(const std::string& service,
                                                                   const std::string& resource,
                                                                   const Nubo::Data::XObjectBase& object,
                                                                   const std::vector<std::string>& names) = 0;
    /// The converted changes of each object during the check phase of a POST.
    virtual bool addToMapperCache(const std::string& service, const Nubo::Data::XObjectBase& object,
                                  const Poco::SharedPtr<AttributeMap>& attributes) {
        (void)service;
        (void)object;
        (void)attributes;
        return true;
    }
    /// Called before each POST and each DELETE of an element.
    virtual bool clearMapperCache(const std::string& service) {
        (void)service;
        return true;
    }
};

}  // namespace Mapping
}  // namespace Nubo
