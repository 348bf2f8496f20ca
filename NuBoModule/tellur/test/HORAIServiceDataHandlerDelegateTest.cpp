// The data-handler delegate hands every change to the handler it wraps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HORAservicenubo/HORAIServiceDataHandlerDelegate.h"
#include "Nubo/MicroServiceInfo.h"

namespace hora::test {
namespace {

using Nubo::Mapping::OperationResult::ErrorOnUpdate;
using Nubo::Mapping::OperationResult::ObjectCreated;
using Nubo::Mapping::OperationResult::ObjectProcessed;
using Nubo::Mapping::OperationResult::ObjectUnchanged;
using Nubo::Mapping::OperationResult::ObjectUpdated;
using Nubo::Mapping::OperationResult::ServiceErrorOnUpdate;
using ::testing::Ref;
using ::testing::Return;
using ::testing::StrictMock;

// Mock of the handler interface: every override is a gMock method, so the test can require exact
// arguments and hand back chosen results.
class MockDataHandler : public Nubo::Mapping::IServiceDataHandler {
public:
    using Result = Nubo::Mapping::OperationResult::Enum;
    using Names = std::vector<std::string>;
    // Created and updated objects also carry the ProcessingData, which the test matches by
    // reference.
    MOCK_METHOD(Result, handleCreatedXObject,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&, Nubo::Mapping::ProcessingData&),
                (override));
    MOCK_METHOD(Result, handleUpdateXObject,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&, Nubo::Mapping::ProcessingData&),
                (override));
    MOCK_METHOD(Result, handleDeleteXObjectRequested,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&), (override));
    // The requested and successful delete calls take no ProcessingData, and attribute deletes add
    // the names list.
    MOCK_METHOD(Result, handleDeleteXObjectSuccessful,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&), (override));
    MOCK_METHOD(Result, handleDeleteAttributesRequested,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&, const Names&), (override));
    MOCK_METHOD(Result, handleDeleteAttributesSuccessful,
                (const std::string&, const std::string&, const Nubo::Data::XObjectBase&, const Names&), (override));
    // Unlike the handler calls, the mapper cache members return bool rather than an operation
    // result.
    MOCK_METHOD(bool, addToMapperCache,
                (const std::string&, const Nubo::Data::XObjectBase&, const Poco::SharedPtr<Nubo::Mapping::AttributeMap>&),
                (override));
    MOCK_METHOD(bool, clearMapperCache, (const std::string&), (override));
};

TEST(HORAIServiceDataHandlerDelegate, ForwardsEachChangeOnceWithItsArgumentsAndResult) {
    // StrictMock fails the test on any call that has no matching expectation, so forwarding
    // anything unexpected is caught.
    StrictMock<MockDataHandler> wrapped;
    // The delegate is declared after the mock, so it is destroyed before the object it wraps.
    HORAservicenubo::HORAIServiceDataHandlerDelegate delegate(wrapped);
    // Any object: the delegate only passes it on.
    const Nubo::MicroServiceInfo object(1);
    // Non-const, so the same object can be handed on and matched by Ref(data).
    Nubo::Mapping::ProcessingData data;
    const std::vector<std::string> names{"date", "time"};

    // Each expectation pairs one call with a distinct result, and WillOnce allows a single call,
    // so swapped returns, a wrong target method or a repeated forward fail below.
    EXPECT_CALL(wrapped, handleCreatedXObject("Time", "times", Ref(object), Ref(data))).WillOnce(Return(ObjectCreated));
    // Uses timeSettings rather than times, so a delegate that passed another call's collection
    // would not match.
    EXPECT_CALL(wrapped, handleUpdateXObject("Time", "timeSettings", Ref(object), Ref(data)))
        .WillOnce(Return(ObjectProcessed));
    EXPECT_CALL(wrapped, handleDeleteXObjectRequested("FactoryReset", "resets", Ref(object)))
        .WillOnce(Return(ErrorOnUpdate));
    EXPECT_CALL(wrapped, handleDeleteXObjectSuccessful("FactoryReset", "resets", Ref(object)))
        .WillOnce(Return(ObjectUpdated));
    // Ref(names) requires the very vector passed in, not an equal one.
    EXPECT_CALL(wrapped, handleDeleteAttributesRequested("Time", "times", Ref(object), Ref(names)))
        .WillOnce(Return(ServiceErrorOnUpdate));
    EXPECT_CALL(wrapped, handleDeleteAttributesSuccessful("Time", "times", Ref(object), Ref(names)))
        .WillOnce(Return(ObjectUnchanged));

    // No InSequence is set, so these calls are matched by arguments and not by order.
    EXPECT_EQ(ObjectCreated, delegate.handleCreatedXObject("Time", "times", object, data));
    EXPECT_EQ(ObjectProcessed, delegate.handleUpdateXObject("Time", "timeSettings", object, data));
    EXPECT_EQ(ErrorOnUpdate, delegate.handleDeleteXObjectRequested("FactoryReset", "resets", object));
    EXPECT_EQ(ObjectUpdated, delegate.handleDeleteXObjectSuccessful("FactoryReset", "resets", object));
    EXPECT_EQ(ServiceErrorOnUpdate, delegate.handleDeleteAttributesRequested("Time", "times", object, names));
    EXPECT_EQ(ObjectUnchanged, delegate.handleDeleteAttributesSuccessful("Time", "times", object, names));

    // The mapper cache is not forwarded (the strict mock fails on any call).
    EXPECT_TRUE(delegate.addToMapperCache("Time", object, nullptr));
    // Both cache calls must return true with no expectation set on the mock, so the delegate
    // answers them itself.
    EXPECT_TRUE(delegate.clearMapperCache("Time"));
}

}  // namespace
}  // namespace hora::test
