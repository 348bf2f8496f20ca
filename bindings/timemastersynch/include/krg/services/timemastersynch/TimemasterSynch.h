/*
 * Describes the time master's service as types, one struct per field, each with its sample vector
 * and operation indexes. atRequest, standbytime and time can only be read and notified.
 * atResponse, customerTimeOffset and nextDstChange can only be set. Method indexes run from 0 to 5
 * and event indexes from 0 to 2. Unlike Time, no instance specifier is given here.
 */
#pragma once
// The time master's service as the binding sees it: its fields, the element
// indexes of their operations and their sample types. Methods are numbered
// in the alphabetical order of the elements, events in the alphabetical
// order of the notified fields.

#include <cstdint>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "krg/services/timemastersynch/datatypes/DT_atRequest_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_atResponse_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_nextDstChange_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_standbytime_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_time_struct.h"

namespace krg {
namespace services {
namespace timemastersynch {

struct TimemasterSynch {
    static constexpr const char* service_name = "krg::services::timemastersynch::TimemasterSynch";

    // Has no Set, so a consumer can only read it or receive notifications of it.
    struct atRequest {
        using value_type = std::vector<datatypes::DT_atRequest_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 0;
        };
        struct Notify {
            static constexpr std::uint16_t index = 0;
        };
    };
    // Has only Set, so it has neither a readable value nor an event.
    struct atResponse {
        using value_type = std::vector<datatypes::DT_atResponse_struct>;
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 1;
        };
    };
    // Also set-only; its index comes right after atResponse's.
    struct customerTimeOffset {
        using value_type = std::vector<datatypes::DT_customerTimeOffset_struct>;
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 2;
        };
    };
    // Also set-only, and the last of the three set-only fields.
    struct nextDstChange {
        using value_type = std::vector<datatypes::DT_nextDstChange_struct>;
        struct Set : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 3;
        };
    };
    // Is readable and notified; its method index is 4 while its event index is 1.
    struct standbytime {
        using value_type = std::vector<datatypes::DT_standbytime_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 4;
        };
        struct Notify {
            static constexpr std::uint16_t index = 1;
        };
    };
    // The last element, so it takes the highest method index, 5, and the highest event index, 2.
    struct time {
        using value_type = std::vector<datatypes::DT_time_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 5;
        };
        struct Notify {
            static constexpr std::uint16_t index = 2;
        };
    };
};

}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
