#pragma once
// The diagnostic data distribution service as this program consumes it: the
// field `dataValuesHash` (getter and notifier) and the methods
// `getDiagnosticData` and `getDiagnosticDataValues`. No element has
// application errors.

#include <cstdint>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "krg/services/diagnosticdatadistribution/datatypes/DT_DiagnosticValuesResultType.h"
#include "krg/services/diagnosticdatadistribution/datatypes/DT_ListOfIds.h"
#include "krg/services/diagnosticdatadistribution/datatypes/DT_dataValuesHash_struct.h"

namespace krg {
namespace services {
namespace diagnosticdatadistribution {

/// The result of both methods: one record, `result`.
struct DiagnosticValues_output {
    static constexpr bool is_generated_type = true;
    datatypes::DT_DiagnosticValuesResultType result;

    template <class V>
    void visit_untagged(V&& visitor) {
        visitor(result);
    }
    template <class V>
    void visit_untagged(V&& visitor) const {
        visitor(result);
    }
    bool operator==(const DiagnosticValues_output& o) const { return result == o.result; }
};

struct DiagnosticDataDistribution {
    static constexpr const char* service_name = "krg::services::diagnosticdatadistribution::DiagnosticDataDistribution";

    struct dataValuesHash {
        using value_type = std::vector<datatypes::DT_dataValuesHash_struct>;
        struct Get : ac::com::cpp_binding::No_application_errors {
            static constexpr std::uint16_t index = 2;
        };
        struct Notify {
            static constexpr std::uint16_t index = 0;
        };
    };

    /// Never called by this program.
    struct getDiagnosticData : ac::com::cpp_binding::No_application_errors {
        static constexpr std::uint16_t index = 0;
        using Output = DiagnosticValues_output;
    };

    struct getDiagnosticDataValues : ac::com::cpp_binding::No_application_errors {
        static constexpr std::uint16_t index = 1;
        using Output = DiagnosticValues_output;
    };
};

}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
