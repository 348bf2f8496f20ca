// The production factories: what they create and that the created objects
// can hand out references to themselves at once.

#include <gtest/gtest.h>

#include "ac/com/runtime/Component_singleton.h"
#include "hora/CoreModuleImplSynchronized.h"
#include "hora/ModuleFactoryImpl.h"
#include "hora/ServiceFactoryImpl.h"
#include "hora/diag/DiagnosisModuleImpl.h"
#include "hora/diag/DiagnosisServiceFactoryImpl.h"
#include "hora/InMemoryStateManager.h"

namespace hora {
namespace {

TEST(ModuleFactoryImplTest, CreatesTheSynchronizedCoreAndTheTimeModule) {
    ac::com::runtime::Component_singleton runtime(false, "");
    ModuleFactoryImpl factory;
    auto core = factory.createCoreModule();
    EXPECT_NE(std::dynamic_pointer_cast<CoreModuleImplSynchronized>(core), nullptr);
    EXPECT_NE(core->getTimeInInterface(), nullptr);
    auto time = factory.createTimeServiceSomeIPModule();
    ASSERT_NE(time, nullptr);
    EXPECT_NE(time->getTimeOutInterface(), nullptr);
    EXPECT_EQ(time->getTimeOutInterface()->getInputInterfaceType(), InputInterfaceType::SOMEIP);
    EXPECT_NE(factory.createServiceFactory(), factory.createServiceFactory());
}

TEST(ModuleFactoryImplTest, CreatesTheDiagnosisModuleAndItsServiceFactory) {
    ModuleFactoryImpl factory;
    auto diagnosis = factory.createDiagnosisModule();
    EXPECT_NE(std::dynamic_pointer_cast<diag::DiagnosisModuleImpl>(diagnosis), nullptr);
    EXPECT_NE(diagnosis->getServiceStatusInterface(), nullptr);
    auto services = factory.createDiagnosisServiceFactory(std::make_shared<InMemoryStateManager>(),
                                                          std::weak_ptr<TimeInInterface>());
    EXPECT_NE(std::dynamic_pointer_cast<diag::DiagnosisServiceFactoryImpl>(services), nullptr);
}

TEST(ServiceFactoryImplTest, EveryCallCreatesANewClient) {
    ServiceFactoryImpl factory;
    auto first = factory.createTimemasterSynchService();
    auto second = factory.createTimemasterSynchService();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getServiceId(), 0x6040);
    EXPECT_EQ(factory.createVerifyAuthenticTimeService()->getServiceId(), 0x6065);
    EXPECT_EQ(factory.createRTD2Service()->getServiceId(), 0x6122);
    EXPECT_EQ(factory.createTypeIdAccessService()->getServiceId(), 0);
    EXPECT_EQ(first->getStatus(), zd::Service::STATUS_CREATED);
}

}  // namespace
}  // namespace hora
