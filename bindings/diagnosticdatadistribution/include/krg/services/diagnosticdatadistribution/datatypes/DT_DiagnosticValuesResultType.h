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
        visit_members(*this, visitor);
    }
    template <class V>
    void visit_untagged(V&& visitor) const {
        visit_members(*this, visitor);
    }
    bool operator==(const DT_DiagnosticValuesResultType& o) const {
        return dataType == o.dataType && dataId == o.dataId && hashValue == o.hashValue && dataInfo == o.dataInfo &&
               dataValues == o.dataValues && diagReturnType == o.diagReturnType;
    }

private:
    /// The members in wire order, for reading and for writing.
    template <class Self, class V>
    static void visit_members(Self& s, V& visitor) {
        visitor(s.dataType);
        visitor(s.dataId);
        visitor(s.hashValue);
        visitor(s.dataInfo);
        visitor(s.dataValues);
        visitor(s.diagReturnType);
    }
};

}  // namespace datatypes
}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
