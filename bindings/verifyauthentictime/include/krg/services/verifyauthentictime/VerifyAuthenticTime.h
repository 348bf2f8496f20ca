#pragma once
// The authentic-time service as the binding sees it: its fields, the element
// indexes of their operations and their sample types.

#include <cstdint>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atRequest_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"

namespace krg {
namespace services {
namespace verifyauthentictime {

struct VerifyAuthenticTime {
    static constexpr const char* service_name = "krg::services::verifyauthentictime::VerifyAuthenticTime";

    struct atRequest {
        using value_type = std::vector<datatypes::DT_atRequest_struct>;
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 0;
        };
    };
    struct atResponse {
        using value_type = std::vector<datatypes::DT_atResponse_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 1;
        };
        struct Notify {
            static constexpr std::uint16_t index = 0;
        };
    };
};

}  // namespace verifyauthentictime
}  // namespace services
}  // namespace krg
