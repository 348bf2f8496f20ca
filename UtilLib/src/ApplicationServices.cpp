#include "ApplicationServices.h"

namespace {

Poco::SharedPtr<ServiceLocator>& root() {
    // Built once, also when several threads ask at the same moment.
    static Poco::SharedPtr<ServiceLocator> locator(new ServiceLocator());
    return locator;
}

}  // namespace

ServiceLocator* ApplicationServices::getLocator() { return root().get(); }

void ApplicationServices::clear() {
    ServiceLocator* locator = getLocator();
    if (locator != nullptr) locator->clear();
}
