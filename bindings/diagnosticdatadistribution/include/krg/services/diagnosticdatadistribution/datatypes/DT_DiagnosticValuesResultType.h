#pragma once

#include <cstdint>
#include <vector>

namespace krg {
namespace services {
namespace diagnosticdatadistribution {
namespace datatypes {

/// Outcome of a request for data values; every value but E_OK is a failure.
enum class DT_diagReturnType : std::uint32_t { E_OK = 0 };

/// The values of one requested data identifier (a record: length field, then
/// the members in this order, untagged).
struct DT_DiagnosticValuesResultType {
    static constexpr bool is_generated_type = true;
    std::uint32_t dataType = 0;
    std::uint32_t dataId = 0;
    std::uint64_t hashValue = 0;  ///< hash of the returned values
    std::uint32_t dataInfo = 0;
    std::vector<std::uint8_t> dataValues;  ///< the bytes of the data identifier
    DT_diagReturnType diagReturnType = DT_diagReturnType::E_OK;

    template <class V>
    void visit_untagged(V&& visitor) {
        visitor(dataType);
        visitor(dataId);
        visitor(hashValue);
        visitor(dataInfo);
        visitor(dataValues);
        visitor(diagReturnType);
    }
    template <class V>
    void visit_untagged(V&& visitor) const {
        visitor(dataType);
        visitor(dataId);
        visitor(hashValue);
        visitor(dataInfo);
        visitor(dataValues);
        visitor(diagReturnType);
    }
    bool operator==(const DT_DiagnosticValuesResultType& o) const {
        return dataType == o.dataType && dataId == o.dataId && hashValue == o.hashValue && dataInfo == o.dataInfo &&
               dataValues == o.dataValues && diagReturnType == o.diagReturnType;
    }
};

}  // namespace datatypes
}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
