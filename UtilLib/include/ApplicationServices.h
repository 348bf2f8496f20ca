#pragma once
// The process-wide root service locator.

#include <Poco/SharedPtr.h>

#include "ServiceLocator.h"

/// Holds the one root locator of the process, created on first use (also
/// when several threads ask at once) and released at process exit. Owners
/// of objects that must not die during static destruction (the OEM
/// dispatcher, for one) erase them in their own shutdown.
class ApplicationServices {
public:
    ApplicationServices() = delete;

    /// The root locator; never null once created.
    static ServiceLocator* getLocator();
    /// Empties the root locator and its children.
    static void clear();

    template <class T>
    static Poco::SharedPtr<T> getService() {
        ServiceLocator* locator = getLocator();
        if (locator == nullptr) return Poco::SharedPtr<T>();
        return locator->getService<T>();
    }
};
