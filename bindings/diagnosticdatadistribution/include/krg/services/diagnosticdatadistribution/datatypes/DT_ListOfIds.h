#pragma once

#include <cstdint>
#include <vector>

namespace krg {
namespace services {
namespace diagnosticdatadistribution {
namespace datatypes {

/// The data identifiers asked for in one call (a record: length field, then
/// the array of identifiers).
struct DT_ListOfIds {
    static constexpr bool is_generated_type = true;
    std::vector<std::uint64_t> ids;

    template <class V>
    void visit_untagged(V&& visitor) {
        visitor(ids);
    }
    template <class V>
    void visit_untagged(V&& visitor) const {
        visitor(ids);
    }
    bool operator==(const DT_ListOfIds& o) const { return ids == o.ids; }
};

}  // namespace datatypes
}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
