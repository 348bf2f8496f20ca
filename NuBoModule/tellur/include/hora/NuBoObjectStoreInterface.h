#pragma once
// The service database as the NuBo module writes the objects it publishes.

#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

namespace hora {

/// Each operation hands the write to the NuBo library's worker thread and
/// waits for its result; the worker notifies the subscribers of a change.
/// The object carries its UUID text in "id" and its values in the other
/// members, in the form of the resource's schema.
///
/// Threading: called on the NuBo module's thread, never on the worker.
class NuBoObjectStoreInterface {
public:
    virtual ~NuBoObjectStoreInterface() = default;

    /// True when the object was stored under its "id" with all its values.
    virtual bool createXObjectByIPC(const std::string& service, const std::string& resource,
                                    Poco::SharedPtr<Poco::JSON::Object> object) = 0;
    /// True when the stored object of that "id" took the values or already had them.
    virtual bool updateXObjectByIPC(const std::string& service, const std::string& resource,
                                    Poco::SharedPtr<Poco::JSON::Object> object) = 0;
};

}  // namespace hora
