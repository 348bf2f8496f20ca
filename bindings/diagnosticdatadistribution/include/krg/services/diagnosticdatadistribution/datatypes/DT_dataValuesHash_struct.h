#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace diagnosticdatadistribution {
namespace datatypes {

/// One element of the field `dataValuesHash`: the hash over the data of one
/// kind. Every member is optional; members must arrive in member order.
struct DT_dataValuesHash_struct : ac::com::someip::serialization::Tlv_struct<DT_dataValuesHash_struct> {
    eb::com::optional<std::uint32_t> dataType;   ///< kind of data; 0 are the adaptation values
    eb::com::optional<std::uint32_t> dataId;     ///< carried, not interpreted
    eb::com::optional<std::uint64_t> hashValue;  ///< changes whenever the data of the kind changes

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.dataType, 0x2001), tlv(s.dataId, 0x2002), tlv(s.hashValue, 0x3003));
    }
};

}  // namespace datatypes
}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
