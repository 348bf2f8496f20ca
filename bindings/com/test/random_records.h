/*
 * Fills generated record types with random content for property tests. record<T>()
 * default-constructs T and passes the filler to its visit, which calls the filler for each tagged
 * optional member. A coin then decides whether that member is set or cleared. value<M>() picks a
 * generator by the member's type, and nested records and record vectors recurse through record, so
 * depth follows the type nesting. All draws come from the caller's mt19937, so one seed repeats
 * the same records.
 */
#pragma once
// Records with random member presence and values, for property tests.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "ac/com/someip/serialization/Structure_tag.h"
#include "ac/com/someip/serialization/Value_traits.h"
#include "eb/com/optional.h"

namespace hora_test {

class RandomFiller {
public:
    explicit RandomFiller(std::mt19937& rng) : rng_(rng) {}

    // Each optional member is present with probability one half, and an absent member is reset
    // even if T's constructor had set it.
    template <class M>
    void operator()(eb::com::optional<M>& member, ac::com::someip::serialization::Structure_tag) {
        if (coin()) {
            member = value<M>();
        } else {
            member.reset();
        }
    }

    template <class T>
    T record() {
        T r;
        r.visit(*this);
        return r;
    }

private:
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }

    template <class M>
    M value() {
        using namespace ac::com::someip::serialization;
        if constexpr (std::is_same<M, bool>::value) {
            return coin();
        } else if constexpr (std::is_enum<M>::value) {
            return static_cast<M>(integer<std::underlying_type_t<M>>());
        } else if constexpr (std::is_integral<M>::value) {
            return integer<M>();
        } else if constexpr (std::is_floating_point<M>::value) {
            // An int32 divided by 8, so values are multiples of 1/8 drawn from the int32 range,
            // its extremes included.
            return static_cast<M>(integer<std::int32_t>()) / 8;
        } else if constexpr (std::is_same<M, std::string>::value) {
            const auto b = byteVector();
            return std::string(b.begin(), b.end());
        } else if constexpr (std::is_same<M, std::vector<std::uint8_t>>::value) {
            return byteVector();
        } else if constexpr (is_byte_array<M>::value) {
            M a{};
            for (auto& b : a) b = static_cast<std::uint8_t>(integer<std::uint32_t>());
            return a;
        } else if constexpr (is_tlv_struct<M>::value) {
            return record<M>();
        } else if constexpr (is_record_vector<M>::value) {
            // A vector of records gets 0 to 3 elements, each filled by its own record call.
            M v(std::uniform_int_distribution<int>(0, 3)(rng_));
            for (auto& e : v) e = record<typename M::value_type>();
            return v;
        }
    }

    // Returns the minimum a quarter of the time, the maximum a quarter, and otherwise a 64-bit
    // draw cast down to I.
    template <class I>
    I integer() {
        // Extremes as often as ordinary values: they catch sign and width faults.
        switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
            case 0:
                return std::numeric_limits<I>::min();
            case 1:
                return std::numeric_limits<I>::max();
            default:
                return static_cast<I>(std::uniform_int_distribution<std::uint64_t>()(rng_));
        }
    }

    std::vector<std::uint8_t> byteVector() {
        // Length 0 to 40; each byte comes from integer<uint32_t>, so it is 00 a quarter of the
        // time, FF a quarter, and otherwise the low byte of a random draw.
        std::vector<std::uint8_t> v(std::uniform_int_distribution<int>(0, 40)(rng_));
        for (auto& b : v) b = static_cast<std::uint8_t>(integer<std::uint32_t>());
        return v;
    }

    std::mt19937& rng_;
};

}  // namespace hora_test
