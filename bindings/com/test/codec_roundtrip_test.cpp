// Property: any record, with any presence pattern and any values, reads
// back equal to what was written, and its size is what was predicted.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_atRequest_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_atResponse_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_nextDstChange_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_standbytime_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_time_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atRequest_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"
#include "nested_types.h"
#include "random_records.h"

namespace {

using namespace ac::com::someip::serialization;

// Property test over every listed record type. Random arrays of 0 to 4 records are encoded, the
// wire size is compared with a prediction from record_size, and the bytes are decoded and compared
// with the input. The typed suite runs the same body once for each type in RecordTypes, including
// the nested Outer.
template <class T>
class CodecRoundTrip : public ::testing::Test {};

using RecordTypes = ::testing::Types<
    krg::services::time::datatypes::DT_times_struct, krg::services::time::datatypes::DT_timeSettings_struct,
    krg::services::timemastersynch::datatypes::DT_time_struct,
    krg::services::timemastersynch::datatypes::DT_standbytime_struct,
    krg::services::timemastersynch::datatypes::DT_atRequest_struct,
    krg::services::timemastersynch::datatypes::DT_customerTimeOffset_struct,
    krg::services::timemastersynch::datatypes::DT_nextDstChange_struct,
    krg::services::timemastersynch::datatypes::DT_atResponse_struct,
    krg::services::verifyauthentictime::datatypes::DT_atRequest_struct,
    krg::services::verifyauthentictime::datatypes::DT_atResponse_struct, hora_test::Outer>;
TYPED_TEST_SUITE(CodecRoundTrip, RecordTypes);

TYPED_TEST(CodecRoundTrip, RandomSamplesReadBackEqual) {
    // A fixed seed draws the same 200 samples on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(20240131);
    hora_test::RandomFiller filler(rng);
    for (int round = 0; round < 200; ++round) {
        std::vector<TypeParam> sample(std::uniform_int_distribution<int>(0, 4)(rng));
        // 4 bytes for the array length. Each record adds its own 4-byte record length plus
        // record_size, which leaves that length field out. Example: two records of 6 and 10 bytes
        // predict 4 + 10 + 14 = 28.
        std::uint64_t predicted = 4;
        for (auto& record : sample) {
            record = filler.record<TypeParam>();
            predicted += 4 + record_size(record, kDefaultProperties);
        }

        std::vector<std::uint8_t> wire;
        Serializer(wire).serialize(sample);
        // The size is checked before decoding, so a wrong prediction is reported apart from a
        // decode mismatch.
        ASSERT_EQ(wire.size(), predicted) << "round " << round;

        std::vector<TypeParam> back;
        Deserializer(wire).deserialize(back);
        // ASSERT stops at the first failing round, and the message carries only the round number.
        ASSERT_TRUE(back == sample) << "round " << round;
    }
}

}  // namespace
