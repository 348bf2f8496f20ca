// The production factories: what they create and that the created objects
// can hand out references to themselves at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ac/com/runtime/Component_singleton.h"
#include "hora/CoreModuleImplSynchronized.h"
#include "hora/ModuleFactoryImpl.h"
#include "hora/NuBoModuleImpl_Tellur.h"
#include "hora/NuBoServiceSettings.h"
#include "hora/ServiceFactoryImpl.h"
#include "hora/diag/DiagnosisModuleImpl.h"
#include "hora/diag/DiagnosisServiceFactoryImpl.h"
#include "hora/InMemoryStateManager.h"

namespace hora {
namespace {

TEST(ModuleFactoryImplTest, CreatesTheSynchronizedCoreAndTheTimeModule) {
    // The runtime object is held for the whole test while the core and the time module are
    // created; the other factory tests make none.
    ac::com::runtime::Component_singleton runtime(false, "");
    ModuleFactoryImpl factory;
    auto core = factory.createCoreModule();
    // The cast checks the concrete type: the factory's core is the synchronized one.
    EXPECT_NE(std::dynamic_pointer_cast<CoreModuleImplSynchronized>(core), nullptr);
    EXPECT_NE(core->getTimeInInterface(), nullptr);
    auto time = factory.createTimeServiceSomeIPModule();
    ASSERT_NE(time, nullptr);
    EXPECT_NE(time->getTimeOutInterface(), nullptr);
    EXPECT_EQ(time->getTimeOutInterface()->getInputInterfaceType(), InputInterfaceType::SOMEIP);
    // Two calls give two distinct service factories.
    EXPECT_NE(factory.createServiceFactory(), factory.createServiceFactory());
}

TEST(ModuleFactoryImplTest, CreatesTheDiagnosisModuleAndItsServiceFactory) {
    ModuleFactoryImpl factory;
    auto diagnosis = factory.createDiagnosisModule();
    EXPECT_NE(std::dynamic_pointer_cast<diag::DiagnosisModuleImpl>(diagnosis), nullptr);
    EXPECT_NE(diagnosis->getServiceStatusInterface(), nullptr);
    // An empty weak pointer is accepted for the time-in interface.
    auto services = factory.createDiagnosisServiceFactory(std::make_shared<InMemoryStateManager>(),
                                                          std::weak_ptr<TimeInInterface>());
    EXPECT_NE(std::dynamic_pointer_cast<diag::DiagnosisServiceFactoryImpl>(services), nullptr);
}

TEST(ModuleFactoryImplTest, CreatesTheNuBoModuleSeenThroughItsInterface) {
    ModuleFactoryImpl factory;
    auto nubo = factory.createNuBoModule();
    auto module = std::dynamic_pointer_cast<NuBoModuleImpl_Tellur>(nubo);
    ASSERT_NE(module, nullptr);
    // The interface is not the first base: the pointer addresses its part
    // and shares the ownership of the whole module.
    EXPECT_EQ(static_cast<NuBoModuleInterface*>(module.get()), nubo.get());
    // Two owners, nubo and module, both viewing the same object.
    EXPECT_EQ(nubo.use_count(), 2);
    // Both out interfaces are weak references that lock to the module itself, reached through the
    // matching base class.
    EXPECT_EQ(nubo->getTimeOutInterface().lock().get(), static_cast<TimeOutInterface*>(module.get()));
    EXPECT_EQ(nubo->getFactoryResetOutInterface().lock().get(), static_cast<FactoryResetOutInterface*>(module.get()));
    EXPECT_NE(factory.createNuBoModule(), nubo);
}

TEST(NuBoServiceSettingsTest, PortsFromTheEnvironmentOrTheirDefaults) {
    struct Case {
        const char* port;
        const char* registryPort;
        std::uint16_t expectPort;
        std::uint16_t expectRegistryPort;
    };
    // Values with non-digit characters, a sign, a leading space, an empty string or a number
    // beyond 65535 fall back to the defaults, port 0 and registry port 80.
    const Case cases[] = {
        {nullptr, nullptr, 0, 80},  // 0: each service's own port, 29711
        {"31000", "8080", 31000, 8080},
        {"0", "65536", 0, 80},
        {"12ab", "-1", 0, 80},
        {"", " 80", 0, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port ? c.port : "unset") + " " + (c.registryPort ? c.registryPort : "unset"));
        // Overwrites any value already set; the variables are process-wide and are removed after
        // the loop so later tests see them unset.
        if (c.port) ::setenv("HORA_NUBO_PORT", c.port, 1); else ::unsetenv("HORA_NUBO_PORT");
        if (c.registryPort) ::setenv("HORA_NUBO_REGISTRY_PORT", c.registryPort, 1);
        else ::unsetenv("HORA_NUBO_REGISTRY_PORT");
        const auto settings = nuboServiceSettings();
        EXPECT_EQ(c.expectPort, settings.servicePort);
        EXPECT_EQ(c.expectRegistryPort, settings.registry.port);
        // The registry host does not depend on the environment.
        EXPECT_EQ("::1", settings.registry.host);
    }
    ::unsetenv("HORA_NUBO_PORT");
    ::unsetenv("HORA_NUBO_REGISTRY_PORT");
}

TEST(ServiceFactoryImplTest, EveryCallCreatesANewClient) {
    ServiceFactoryImpl factory;
    auto first = factory.createTimemasterSynchService();
    auto second = factory.createTimemasterSynchService();
    ASSERT_NE(first, nullptr);
    // Each create call gives a new client, and each service kind reports its own service id.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getServiceId(), 0x6040);
    EXPECT_EQ(factory.createVerifyAuthenticTimeService()->getServiceId(), 0x6065);
    EXPECT_EQ(factory.createRTD2Service()->getServiceId(), 0x6122);
    EXPECT_EQ(factory.createTypeIdAccessService()->getServiceId(), 0);
    // A new client starts in STATUS_CREATED.
    EXPECT_EQ(first->getStatus(), zd::Service::STATUS_CREATED);
}

}  // namespace
}  // namespace hora
