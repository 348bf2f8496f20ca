// Application errors of the key-management service and their lookup by
// method and return code.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "krg/services/time/Time.h"
#include "krg/services/timemastersynch/TimemasterSynch.h"
#include "krg/services/verifyauthentictime/VerifyAuthenticTime.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

namespace {

using lokk::interfaces::typeidaccess::TypeIdAccess;
using ac::com::cpp_binding::Application_error_exception;
using Lookup = std::exception_ptr (*)(std::uint8_t, const std::vector<std::uint8_t>&);

/// The error a lookup yields, as (code, text); (0, "") for none.
std::pair<int, std::string> lookUp(Lookup lookup, std::uint8_t code) {
    // The payload is non-empty but arbitrary; the error classes ignore it, so the result depends
    // on the code alone.
    const std::exception_ptr error = lookup(code, {0xDE, 0xAD});
    if (!error) {
        return {0, ""};
    }
    try {
        // Rethrowing is the only way to read code and text through the base class. An exception of
        // another type would escape and fail the test.
        std::rethrow_exception(error);
    } catch (const Application_error_exception& e) {
        return {e.error(), e.what()};
    }
}

// Each row gives a declared code, its expected text, and whether GetMetaData and IsTypeIdReady
// accept it. The other three methods must accept every row.
TEST(TypeIdAccessErrors, EveryCodeOfEveryMethod) {
    struct Row {
        std::uint8_t code;
        const char* text;
        bool metaData;
        bool isReady;
    };
    const Row rows[] = {
        {1, "TypeIdAccess::LOKK_ERROR_GENERAL::1", true, true},
        {20, "TypeIdAccess::LOKK_ERROR_INVALID_TYPEID::20", true, true},
        {21, "TypeIdAccess::LOKK_ERROR_TYPEID_NOT_SUPPORTED::21", false, false},
        {22, "TypeIdAccess::LOKK_ERROR_CORRUPTED_KEY_DATA::22", false, true},
        {23, "TypeIdAccess::LOKK_ERROR_BUSY::23", true, true},
        {27, "TypeIdAccess::LOKK_ERROR_UNEXPECTED_GENUS::27", false, false},
        {50, "TypeIdAccess::LOKK_ERROR_CRYPTO_E_BUSY::50", false, false},
        {51, "TypeIdAccess::LOKK_ERROR_CRYPTO_E_QUEUE_FULL::51", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::pair<int, std::string> error{row.code, row.text};
        const std::pair<int, std::string> none{0, ""};
        EXPECT_EQ(lookUp(&TypeIdAccess::GetCertificate::GetApplicationErrorExceptionPtr, row.code), error);
        EXPECT_EQ(lookUp(&TypeIdAccess::GetData::GetApplicationErrorExceptionPtr, row.code), error);
        EXPECT_EQ(lookUp(&TypeIdAccess::GetKey::GetApplicationErrorExceptionPtr, row.code), error);
        EXPECT_EQ(lookUp(&TypeIdAccess::GetMetaData::GetApplicationErrorExceptionPtr, row.code),
                  row.metaData ? error : none);
        EXPECT_EQ(lookUp(&TypeIdAccess::IsTypeIdReady::GetApplicationErrorExceptionPtr, row.code),
                  row.isReady ? error : none);
    }
    // Codes outside the eight declared ones must give an empty pointer, even for GetCertificate,
    // which accepts all declared codes.
    for (int code : {0, 2, 0x80, 0x81, 0x8A, 0xFF}) {
        EXPECT_FALSE(TypeIdAccess::GetCertificate::GetApplicationErrorExceptionPtr(static_cast<std::uint8_t>(code), {}))
            << code;
    }
}

// Catching by the concrete class shows the dynamic type of the error. The empty serializer output
// shows that the payload {1, 2, 3} was dropped.
TEST(TypeIdAccessErrors, CaughtAsTheirOwnClassAndCarryNoPayload) {
    try {
        std::rethrow_exception(TypeIdAccess::GetCertificate::GetApplicationErrorExceptionPtr(23, {1, 2, 3}));
    } catch (const TypeIdAccess::LOKK_ERROR_BUSY& e) {
        EXPECT_EQ(e.error(), 23);
        std::vector<std::uint8_t> out;
        ac::com::someip::serialization::Serializer serializer(out);
        e.serialize(serializer);
        EXPECT_TRUE(out.empty());
    }
}

// The Set and Get operations of the other services must report no application error for any code,
// including codes that TypeIdAccess does declare.
TEST(TypeIdAccessErrors, MethodsOfTheOtherServicesHaveNone) {
    const Lookup lookups[] = {
        &krg::services::time::Time::times::Set::GetApplicationErrorExceptionPtr,
        &krg::services::time::Time::timeSettings::Get::GetApplicationErrorExceptionPtr,
        &krg::services::timemastersynch::TimemasterSynch::customerTimeOffset::Set::GetApplicationErrorExceptionPtr,
        &krg::services::verifyauthentictime::VerifyAuthenticTime::atRequest::Set::GetApplicationErrorExceptionPtr,
    };
    for (Lookup lookup : lookups) {
        EXPECT_FALSE(lookup(23, {}));
        EXPECT_FALSE(lookup(1, {}));
    }
}

}  // namespace
