/*
 * Describes the Time service as types. Each field struct names its sample vector as value_type and
 * marks its Get, Set and Notify operations with an index. Methods are numbered 0 to 3 across both
 * fields, while events have their own numbering, 0 and 1. The skeleton traits and the test
 * constants depend on these numbers.
 */
#pragma once
// The offered Time service as the binding sees it: its fields, the element
// indexes of their operations and their sample types.

#include <cstdint>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"

namespace krg {
namespace services {
namespace time {

struct Time {
    static constexpr const char* service_name = "krg::services::time::Time";
    static constexpr const char* instance_specifier = "Time_ProvidedSomeipServiceInstance";

    struct timeSettings {
        using value_type = std::vector<datatypes::DT_timeSettings_struct>;
        // The No_application_errors base marks that this operation has no application errors.
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 0;
        };
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 1;
        };
        struct Notify {
            static constexpr std::uint16_t index = 0;
        };
    };

    // Uses the same shape as timeSettings, with the next method indexes and the next event index.
    struct times {
        using value_type = std::vector<datatypes::DT_times_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 2;
        };
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 3;
        };
        struct Notify {
            static constexpr std::uint16_t index = 1;
        };
    };
};

}  // namespace time
}  // namespace services
}  // namespace krg
