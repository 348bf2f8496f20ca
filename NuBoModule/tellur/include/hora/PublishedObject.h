#pragma once
// Whether one object the NuBo module publishes exists in the service
// database, and how its next publication is written.

#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "hora/NuBoObjectStoreInterface.h"

namespace hora {

/// The first publication creates the object, later ones update it.
///
/// A creation can fail after the object was stored (the database keeps an
/// object whose values it then refused), and creating it again would fail
/// for good. So after a failed creation the next publication tries an
/// update first and creates only when that finds nothing to update.
///
/// Threading: the NuBo module's thread only.
class PublishedObject {
public:
    bool isCreated() const { return state == State::Created; }

    void publish(NuBoObjectStoreInterface& store, const std::string& service, const std::string& resource,
                 const Poco::SharedPtr<Poco::JSON::Object>& object) {
        if (state == State::Created) {
            store.updateXObjectByIPC(service, resource, object);  // the database logs a refusal
            return;
        }
        if (state == State::CreationFailed && store.updateXObjectByIPC(service, resource, object)) {
            state = State::Created;
            return;
        }
        state = store.createXObjectByIPC(service, resource, object) ? State::Created : State::CreationFailed;
    }

private:
    enum class State { New, CreationFailed, Created };
    State state = State::New;
};

}  // namespace hora
