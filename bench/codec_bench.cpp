// Throughput of the payload codec against memcpy of the same bytes.
//   cmake --preset bench && cmake --build --preset bench --target codec_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/json/serialization/Serialization_helper.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "krg/services/rtd2/datatypes/map_layers.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"

namespace {

using namespace ac::com::someip::serialization;
namespace ts = krg::services::time::datatypes;
namespace va = krg::services::verifyauthentictime::datatypes;
namespace tz = krg::services::rtd2::datatypes;

// Builds two time records whose type values are 1 and 2 (index plus one) while every other field
// holds the same fixed value, giving a small payload made of short strings and integers.
std::vector<ts::DT_times_struct> timesSample() {
    std::vector<ts::DT_times_struct> sample(2);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        sample[i].type = static_cast<ts::DT_Time_times_type>(i + 1);
        sample[i].date = "2024-01-31";
        sample[i].pltOffset = 123456789;
        sample[i].time = "13:45:07";
        sample[i].unixTime = 1706708707;
        sample[i].standby = 3600;
        sample[i].vehicleOffTime = 120;
    }
    return sample;
}

// One response whose kapsPackage is 4,096 bytes all set to 'k', so nearly all of the encoded bytes
// come from a single byte vector, which shows bulk byte handling against memcpy.
std::vector<va::DT_atResponse_struct> kapsSample() {
    std::vector<va::DT_atResponse_struct> sample(1);
    sample[0].elementId = 1;
    sample[0].kapsPackage = std::vector<std::uint8_t>(4096, 'k');
    return sample;
}

// Only the hour offset varies between calls; the minute offset is always 30 and the calendar
// fields are fixed, so any two records differ in hours alone.
tz::DT_timezone zone(std::int32_t hours) {
    tz::DT_timezone z;
    z.timezoneOffsetUtcHours = hours;
    z.timezoneOffsetUtcMinutes = std::uint8_t{30};
    z.year = std::uint16_t{2024};
    z.monthOfYear = std::uint8_t{10};
    z.dayOfMonth = std::uint8_t{27};
    z.hourOfDay = std::uint8_t{3};
    z.minuteOfHour = std::uint8_t{0};
    return z;
}

/// A time-zone sample of 8 records with every member present.
std::vector<tz::DT_timezoneInformation_struct> timezoneSample() {
    std::vector<tz::DT_timezoneInformation_struct> sample(8);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        // The 16-byte id is all zero except the last byte, which holds the index 0 to 7, so the
        // eight ids are distinct.
        std::array<std::uint8_t, 16> id{};
        id[15] = static_cast<std::uint8_t>(i);
        sample[i].id = id;
        tz::DT_timezoneInformation info;
        // The optional type must be emplaced before it is written through ->. timezoneDST is one
        // hour ahead of timezoneST, so record 3 has offsets 3 and 4. DST is marked active on even
        // indices only.
        info.type.emplace();
        info.type->timezoneInformationType = tz::timezoneInformationType_timezoneInformationType{1};
        info.timezoneST = zone(static_cast<std::int32_t>(i));
        info.timezoneDST = zone(static_cast<std::int32_t>(i) + 1);
        info.timezoneDSTactive = (i % 2) == 0;
        sample[i].timezoneInformation = info;
    }
    return sample;
}

/// A link-layer sample of one element holding 1,000 links with their usual members.
std::vector<tz::DT_linkLayerShortRange_struct> linkSample() {
    std::vector<tz::DT_link> links(1000);
    for (std::size_t i = 0; i < links.size(); ++i) {
        tz::DT_link& link = links[i];
        // laneCount cycles 1, 2, 3, 4 as i runs 0 to 3. Reference ids start at 1,000,000, so link
        // 5 gets id 1,000,005.
        link.laneCount = static_cast<std::uint8_t>(1 + i % 4);
        link.reference.emplace();
        link.reference->id = std::uint64_t{1000000 + i};
        link.reference->referenceType = std::uint8_t{1};
        link.reference->positiveDirection = true;
        link.successors.emplace();
        // Both successors are copies of the link's own reference. Each optional member is emplaced
        // first, so it is present and takes part in encoding.
        link.successors->elements = std::vector<tz::DT_reference>(2, *link.reference);
        link.linkType.emplace();
        link.linkType->value = tz::linkType_linkType{3};
        link.roadClass.emplace();
        link.roadClass->value = tz::functionalRoadClass_functionalRoadClass{2};
        link.geometry.emplace();
        link.geometry->elements.emplace();
        // Each link gets four points, each offset by p from the same base.
        for (int p = 0; p < 4; ++p) {
            tz::DT_wgs84Coordinate point;
            point.latitude = 48000000 + p;
            point.longitude = 11000000 + p;
            link.geometry->elements->push_back(point);
        }
        link.tunnel = false;
        // Every tenth link (i = 0, 10, 20, ...) is a bridge.
        link.bridge = (i % 10) == 0;
        link.length = 125.5f;
    }
    // A single element with an all-zero id takes the links by move.
    std::vector<tz::DT_linkLayerShortRange_struct> sample(1);
    sample[0].id = std::array<std::uint8_t, 16>{};
    sample[0].data = std::move(links);
    return sample;
}

// Encodes the whole vector once. The result gives the byte count that is reported and serves as
// the input for decoding and copying.
template <class T>
std::vector<std::uint8_t> encoded(const std::vector<T>& sample) {
    std::vector<std::uint8_t> out;
    Serializer(out).serialize(sample);
    return out;
}

template <class T>
void encode(benchmark::State& state, const std::vector<T>& sample) {
    // The size is measured before the loop so that only serialization is timed. The vector is
    // cleared on each pass so every pass encodes from empty, while reusing its allocation.
    const std::size_t bytes = encoded(sample).size();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        Serializer(out).serialize(sample);
        // Keeps the compiler from discarding work whose result is otherwise unused.
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes processed are iterations times the encoded size: 1,000 iterations of a 200-byte
    // payload report 200,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void decode(benchmark::State& state, const std::vector<T>& sample) {
    const std::vector<std::uint8_t> wire = encoded(sample);
    for (auto _ : state) {
        // The vector is made fresh on each pass, so each decode starts empty and allocating the
        // result counts toward the timed cost.
        std::vector<T> back;
        Deserializer(wire).deserialize(back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

template <class T>
void copy(benchmark::State& state, const std::vector<T>& sample) {
    const std::vector<std::uint8_t> wire = encoded(sample);
    // The target is sized before the loop so that only the copy is timed. ClobberMemory makes the
    // copied bytes count as written, so the memcpy cannot be dropped.
    std::vector<std::uint8_t> target(wire.size());
    for (auto _ : state) {
        std::memcpy(target.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

// The JSON trace record of a received sample, as the event writes it at
// level 5; bytes are those of the payload, for comparison with decoding.
template <class T>
void trace(benchmark::State& state, const std::vector<T>& sample) {
    const std::size_t bytes = encoded(sample).size();
    // The incident is built once, outside the loop, so only producing the text is timed. Rates use
    // the binary size, so they compare directly with BM_LinkLayerDecode.
    const ac::com::cpp_binding::log::incidents::Event_update_rx incident{{"krg::services::rtd2::Rtd2", "1"}, 5};
    for (auto _ : state) {
        std::string text = ac::com::json::serialization::detail::Serialization_helper::serialize(incident, sample);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Each wrapper builds its sample outside the timed loop. Time-zone and link-layer samples are only
// decoded, copied or traced, never encoded.
void BM_TimesEncode(benchmark::State& state) { encode(state, timesSample()); }
void BM_TimesDecode(benchmark::State& state) { decode(state, timesSample()); }
void BM_TimesMemcpy(benchmark::State& state) { copy(state, timesSample()); }
void BM_KapsPackageEncode(benchmark::State& state) { encode(state, kapsSample()); }
void BM_KapsPackageDecode(benchmark::State& state) { decode(state, kapsSample()); }
void BM_KapsPackageMemcpy(benchmark::State& state) { copy(state, kapsSample()); }
void BM_TimezoneInformationDecode(benchmark::State& state) { decode(state, timezoneSample()); }
void BM_TimezoneInformationMemcpy(benchmark::State& state) { copy(state, timezoneSample()); }
void BM_LinkLayerDecode(benchmark::State& state) { decode(state, linkSample()); }
void BM_LinkLayerMemcpy(benchmark::State& state) { copy(state, linkSample()); }
void BM_LinkLayerTrace(benchmark::State& state) { trace(state, linkSample()); }

// Registers each function with the library under its own name.
BENCHMARK(BM_TimesEncode);
BENCHMARK(BM_TimesDecode);
BENCHMARK(BM_TimesMemcpy);
BENCHMARK(BM_KapsPackageEncode);
BENCHMARK(BM_KapsPackageDecode);
BENCHMARK(BM_KapsPackageMemcpy);
BENCHMARK(BM_TimezoneInformationDecode);
BENCHMARK(BM_TimezoneInformationMemcpy);
BENCHMARK(BM_LinkLayerDecode);
BENCHMARK(BM_LinkLayerMemcpy);
BENCHMARK(BM_LinkLayerTrace);

}  // namespace

// Supplies main, which parses the library's command-line flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
