#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// The customer time offset sent to the time master (`customerTimeOffset`). Every member is optional.
struct DT_customerTimeOffset_struct : ac::com::someip::serialization::Tlv_struct<DT_customerTimeOffset_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::uint32_t> sequenceNr;    ///< number of the customer-offset request
    eb::com::optional<std::int32_t> offsetSeconds;  ///< customer time offset, s

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.sequenceNr, 0x2001), tlv(s.offsetSeconds, 0x2002));
    }
};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
