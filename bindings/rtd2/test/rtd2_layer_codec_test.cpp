// Reading map-layer payloads: records, enumerations, lists and arrays, the
// types whose data ids leave member order, and random round trips of every
// layer element.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "krg/services/rtd2/datatypes/map_layers.h"
#include "proxy_test_support.h"
#include "random_records.h"
#include "rtd2_wire.h"
#include "test_bytes.h"

namespace {

namespace dt = krg::services::rtd2::datatypes;
using hora_test::bytes;
using proxytest::decode;
using proxytest::encode;
using rtd2test::Bytes;
using rtd2test::cat;
using rtd2test::member;
using rtd2test::one_element;

/// The one record of type T that `members` decode to.
template <class T>
T decode_one(const Bytes& members) {
    const std::vector<T> sample = decode<T>(one_element(members));
    EXPECT_EQ(sample.size(), 1u);
    return sample.empty() ? T{} : sample.front();
}

const std::string kTooSmall =
    "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a mismatch "
    "between the data models of sender and receiver.";

const std::string kInvalidEnd = "Deserialization calculated invalid end position.";

/// The only member of a byte list (tag 7:0) whose length, 16, runs past the
/// end of any payload that ends with it.
const Bytes kByteListPastThePayload = bytes("70 00 00 00 00 10");

/// The text of what decoding `payload` as a sample of T throws; empty when it does not.
template <class T>
std::string failure(const Bytes& payload) {
    try {
        (void)decode<T>(payload);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Data ids that leave member order: a member is recognised by its data id,
// and the search for a member stops at any other member of its type.
TEST(Rtd2LayerCodec, TypesWithDataIdsOutOfMemberOrder) {
    const Bytes id = bytes("30 01 00 00 00 00 00 00 00 2A");  // uint64 42, data id 1
    const Bytes kind = bytes("00 00 07");                     // uint8 7, data id 0
    const Bytes flag = bytes("00 02 01");                     // bool true, data id 2

    const dt::DT_reference in_tag_list_order = decode_one<dt::DT_reference>(cat({id, kind, flag}));
    EXPECT_EQ(in_tag_list_order.id, std::uint64_t{42});
    EXPECT_EQ(in_tag_list_order.referenceType, std::uint8_t{7});
    EXPECT_EQ(in_tag_list_order.positiveDirection, true);
    EXPECT_EQ(encode(std::vector<dt::DT_reference>{in_tag_list_order}), one_element(cat({id, kind, flag})));

    // In rising data-id order only the second member is found.
    const dt::DT_reference rising = decode_one<dt::DT_reference>(cat({kind, id, flag}));
    EXPECT_FALSE(rising.id.has_value());
    EXPECT_EQ(rising.referenceType, std::uint8_t{7});
    EXPECT_FALSE(rising.positiveDirection.has_value());

    // Data ids that no member has are skipped.
    const dt::DT_laneBoundaryGroup group =
        decode_one<dt::DT_laneBoundaryGroup>(cat({member(0x7000, bytes("AA")), member(0x7001, member(0x7000, {}))}));
    ASSERT_TRUE(group.parallelElements.has_value());
    EXPECT_EQ(group.parallelElements->elements, std::vector<dt::DT_laneBoundaryParallelElement>{});

    const dt::DT_landmark landmark =
        decode_one<dt::DT_landmark>(cat({bytes("00 00 05  00 01 09"), member(0x7003, bytes("20 00 00 00 00 01"))}));
    EXPECT_EQ(landmark.landmarkId, std::uint8_t{5});
    EXPECT_FALSE(landmark.details.has_value());
    ASSERT_TRUE(landmark.position.has_value());
    EXPECT_EQ(landmark.position->latitude, 1);

    const dt::DT_egoPositionAttribute ego = decode_one<dt::DT_egoPositionAttribute>(
        bytes("00 01 AA  20 04 00 00 00 01  30 05 00 00 00 00 00 00 00 09  20 06 3F 80 00 00"));
    EXPECT_EQ(ego.timestamp, std::uint64_t{9});
    EXPECT_EQ(ego.speed, 1.0f);

    // A constraint carrying data ids 2, 0, 1 fills only the weather.
    const dt::DT_constraint constraint = decode_one<dt::DT_constraint>(
        cat({member(0x7002, bytes("20 00 00 00 00 03")), member(0x7000, {}), member(0x7001, bytes("00 00 08"))}));
    ASSERT_TRUE(constraint.weather.has_value());
    EXPECT_EQ(constraint.weather->value, dt::weather_weather{3});
    EXPECT_FALSE(constraint.days.has_value());
    EXPECT_FALSE(constraint.timeRange.has_value());
}

// The member kinds of the layers, each read from the bytes a sender writes
// and from forms a sender may write besides.
TEST(Rtd2LayerCodec, MemberKindsTable) {
    struct Case {
        const char* name;
        Bytes members;  // of one DT_attributeValue, DT_constraint or DT_metaData record
        std::function<void(const Bytes&)> check;
    };
    auto value = [](const Bytes& m) { return decode_one<dt::DT_attributeValue>(m); };
    auto constraint = [](const Bytes& m) { return decode_one<dt::DT_constraint>(m); };
    auto meta = [](const Bytes& m) { return decode_one<dt::DT_metaData>(m); };
    const Case cases[] = {
        {"record member with length 0 is present and empty", member(0x7001, {}),
         [&](const Bytes& m) { EXPECT_EQ(constraint(m).timeRange, dt::DT_timeRangeOfDay{}); }},
        {"record member with all members", member(0x7001, bytes("00 00 06 00 01 1E 00 02 16 00 03 00")),
         [&](const Bytes& m) {
             const auto range = *constraint(m).timeRange;
             EXPECT_EQ(range.startHour, std::uint8_t{6});
             EXPECT_EQ(range.endMinute, std::uint8_t{0});
         }},
        {"enumeration with length 0 is present without a value", member(0x7002, {}),
         [&](const Bytes& m) {
             ASSERT_TRUE(constraint(m).weather.has_value());
             EXPECT_FALSE(constraint(m).weather->value.has_value());
         }},
        {"enumeration whose only tag is unknown", member(0x7002, bytes("20 01 00 00 00 04")),
         [&](const Bytes& m) { EXPECT_FALSE(constraint(m).weather->value.has_value()); }},
        {"enumeration of length 10: 4 bytes left over are skipped",
         cat({member(0x7002, bytes("20 00 FF FF FF FF  AA BB CC DD")), member(0x7003, bytes("20 00 00 00 00 02"))}),
         [&](const Bytes& m) {
             EXPECT_EQ(constraint(m).weather->value, dt::weather_weather{0xFFFFFFFFu});
             EXPECT_EQ(constraint(m).timeConstraint->value, dt::timeConstraintType_timeConstraintType{2});
         }},
        {"record member sent with wire type 5 and 6", cat({member(0x5002, bytes("20 00 00 00 00 01"), 1),
                                                           member(0x6003, bytes("20 00 00 00 00 02"), 2)}),
         [&](const Bytes& m) {
             EXPECT_EQ(constraint(m).weather->value, dt::weather_weather{1});
             EXPECT_EQ(constraint(m).timeConstraint->value, dt::timeConstraintType_timeConstraintType{2});
         }},
        {"byte list with an empty array is present and empty", member(0x7000, member(0x7000, {})),
         [&](const Bytes& m) { EXPECT_EQ(constraint(m).days->elements, std::vector<std::uint8_t>{}); }},
        {"byte list", member(0x7000, member(0x7000, bytes("01 02 07"))),
         [&](const Bytes& m) { EXPECT_EQ(constraint(m).days->elements, (std::vector<std::uint8_t>{1, 2, 7})); }},
        {"list record without its array", member(0x7003, {}),
         [&](const Bytes& m) {
             ASSERT_TRUE(meta(m).qualityIndicators.has_value());
             EXPECT_FALSE(meta(m).qualityIndicators->elements.has_value());
         }},
        {"list of records, each with its record length",
         member(0x7003, member(0x7000, cat({rtd2test::with_length(bytes("00 01 05")), rtd2test::with_length({})}))),
         [&](const Bytes& m) {
             const auto list = *meta(m).qualityIndicators->elements;
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].value, std::uint8_t{5});
             EXPECT_EQ(list[1], dt::DT_qualityIndicator{});
         }},
        {"strings keep every byte", cat({member(0x7000, bytes("EF BB BF 41 00")), member(0x7001, {})}),
         [&](const Bytes& m) {
             EXPECT_EQ(meta(m).provider, std::string("\xEF\xBB\xBF" "A\0", 5));
             EXPECT_EQ(meta(m).version, std::string());
         }},
        {"nested record through its own members", member(0x7003, bytes("20 00 00 00 00 50  00 03 01")),
         [&](const Bytes& m) {
             const auto limit = *value(m).speedLimit;
             EXPECT_EQ(limit.value, std::uint32_t{80});
             EXPECT_EQ(limit.variable, true);
         }},
        {"float by its bit pattern", bytes("20 01 3D CC CC CD"),
         [&](const Bytes& m) { EXPECT_EQ(value(m).floatValue, 0.1f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.members);
    }
}

TEST(Rtd2LayerCodec, FailuresTable) {
    struct Case {
        const char* name;
        std::string (*decode)(const Bytes&);
        Bytes payload;
        std::string text;
    };
    const Case cases[] = {
        {"enumeration's inner tag with wire type 3", &failure<dt::DT_constraint>,
         one_element(member(0x7002, bytes("30 00 00 00 00 00 00 00 00 01"))), "Invalid source tag wire type"},
        {"time range of length 4 holding two uint8 members", &failure<dt::DT_constraint>,
         one_element(bytes("70 01 00 00 00 04  00 00 06  00 01 1E")), kTooSmall},
        {"record member longer than the payload", &failure<dt::DT_constraint>,
         one_element(bytes("70 01 00 00 00 10  00 00 06")), kInvalidEnd},
        {"list element past the array's end but not the payload", &failure<dt::DT_metaData>,
         one_element(member(0x7003, bytes("70 00 00 00 00 04  00 00 00 03  00 01 05"))), kTooSmall},
        {"array longer than its list record", &failure<dt::DT_metaData>,
         one_element(member(0x7003, bytes("70 00 00 00 00 08  00 00 00 00"))), kInvalidEnd},
        {"payload ending inside a tag", &failure<dt::DT_constraint>, one_element(bytes("70")),
         "Read beyond the end of the data buffer"},
        // A byte list is an array: a length past the payload is a bad end
        // position, in each of the four records that hold one. A string
        // keeps the buffer's own text.
        {"days of a constraint longer than the payload", &failure<dt::DT_constraint>,
         one_element(member(0x7000, kByteListPastThePayload)), kInvalidEnd},
        {"bytes of an attribute value longer than the payload", &failure<dt::DT_attributeValue>,
         one_element(member(0x7002, kByteListPastThePayload)), kInvalidEnd},
        {"lane indexes of an attribute point longer than the payload", &failure<dt::DT_attributePoint>,
         one_element(member(0x7002, kByteListPastThePayload)), kInvalidEnd},
        {"segment ids of a clothoid order longer than the payload", &failure<dt::DT_rtd15ClothoidOrder>,
         one_element(member(0x7000, rtd2test::with_length(kByteListPastThePayload))), kInvalidEnd},
        {"string longer than the payload", &failure<dt::DT_metaData>,
         one_element(bytes("70 00 00 00 00 10  41 42")), "Read beyond the end of the data buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.payload), c.text);
    }
}

// The records' decoders were made for the one constant setting: byte order
// 1234 passed by the caller changes neither values nor length fields, nor
// the record lengths of a nested array.
TEST(Rtd2LayerCodec, TheCallersByteOrderIsNotUsed) {
    namespace ser = ac::com::someip::serialization;
    const Bytes members = cat({bytes("20 00 00 00 00 50"), member(0x7001, bytes("20 00 00 00 00 02")),
                               member(0x7002, member(0x7000, rtd2test::with_length(member(
                                                                 0x7002, bytes("20 00 00 00 00 03"))))),
                               bytes("00 03 01")});
    ac::com::Read_buffer buffer(members);
    dt::DT_speedLimit limit;
    const ser::Serialization_properties littleEndian{ser::kLittleEndian, 4, 4, 4};
    ser::deserialize_dispatch_with_record_length(buffer, limit, littleEndian, members.size());
    EXPECT_EQ(limit.value, std::uint32_t{80});
    ASSERT_TRUE(limit.source.has_value());
    EXPECT_EQ(limit.source->value, dt::speedLimitSource_speedLimitSource{2});
    ASSERT_TRUE(limit.constraints.has_value() && limit.constraints->elements.has_value());
    ASSERT_EQ(limit.constraints->elements->size(), 1u);
    EXPECT_EQ(limit.constraints->elements->front().weather->value, dt::weather_weather{3});
    EXPECT_EQ(limit.variable, true);
    EXPECT_EQ(buffer.offset(), members.size());
}

// Every layer element, written with members present at random and read back.
template <class T>
class Rtd2LayerRoundTrip : public ::testing::Test {};
using LayerTypes =
    ::testing::Types<dt::DT_automatedParkingLayer_struct, dt::DT_dynamicContentLayer_struct,
                     dt::DT_egoPositionLayer_struct, dt::DT_laneLayer_struct, dt::DT_linkLayerLongRange_struct,
                     dt::DT_linkLayerShortRange_struct, dt::DT_positioningObjectsLayer_struct>;
TYPED_TEST_SUITE(Rtd2LayerRoundTrip, LayerTypes);

TYPED_TEST(Rtd2LayerRoundTrip, RandomPresenceSurvivesWriteAndRead) {
    std::mt19937 rng(1214);
    hora_test::RandomFiller filler(rng);
    for (int round = 0; round < 40; ++round) {
        std::vector<TypeParam> sample(std::uniform_int_distribution<int>(0, 2)(rng));
        for (auto& element : sample) element = filler.record<TypeParam>();
        ASSERT_EQ(decode<TypeParam>(encode(sample)), sample) << "round " << round;
    }
}
