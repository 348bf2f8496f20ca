#pragma once
// A data handler that hands every client change to another data handler.

#include <string>
#include <vector>

#include "Mapping/IServiceDataHandler.h"

namespace HORAservicenubo {

/// Forwards the six change callbacks unchanged, with the same arguments, and
/// returns the wrapped handler's result; checks, copies and logs nothing.
/// `addToMapperCache` and `clearMapperCache` keep the interface's defaults
/// and are not forwarded. The wrapped handler is not owned and must outlive
/// the delegate.
///
/// Threading: runs on the thread that calls it (the library's worker); no
/// lock of its own.
class HORAIServiceDataHandlerDelegate : public Nubo::Mapping::IServiceDataHandler {
public:
    explicit HORAIServiceDataHandlerDelegate(Nubo::Mapping::IServiceDataHandler& handler) : handler(handler) {}

    Nubo::Mapping::OperationResult::Enum handleCreatedXObject(const std::string& service,
                                                              const std::string& resource,
                                                              const Nubo::Data::XObjectBase& object,
                                                              Nubo::Mapping::ProcessingData& data) override {
        return handler.handleCreatedXObject(service, resource, object, data);
    }
    Nubo::Mapping::OperationResult::Enum handleUpdateXObject(const std::string& service, const std::string& resource,
                                                             const Nubo::Data::XObjectBase& object,
                                                             Nubo::Mapping::ProcessingData& data) override {
        return handler.handleUpdateXObject(service, resource, object, data);
    }
    Nubo::Mapping::OperationResult::Enum handleDeleteXObjectRequested(const std::string& service,
                                                                      const std::string& resource,
                                                                      const Nubo::Data::XObjectBase& object) override {
        return handler.handleDeleteXObjectRequested(service, resource, object);
    }
    Nubo::Mapping::OperationResult::Enum handleDeleteXObjectSuccessful(
        const std::string& service, const std::string& resource, const Nubo::Data::XObjectBase& object) override {
        return handler.handleDeleteXObjectSuccessful(service, resource, object);
    }
    Nubo::Mapping::OperationResult::Enum handleDeleteAttributesRequested(
        const std::string& service, const std::string& resource, const Nubo::Data::XObjectBase& object,
        const std::vector<std::string>& names) override {
        return handler.handleDeleteAttributesRequested(service, resource, object, names);
    }
    Nubo::Mapping::OperationResult::Enum handleDeleteAttributesSuccessful(
        const std::string& service, const std::string& resource, const Nubo::Data::XObjectBase& object,
        const std::vector<std::string>& names) override {
        return handler.handleDeleteAttributesSuccessful(service, resource, object, names);
    }

private:
    Nubo::Mapping::IServiceDataHandler& handler;
};

}  // namespace HORAservicenubo
