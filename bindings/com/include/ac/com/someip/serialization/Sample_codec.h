#pragma once
// One field sample (a vector of records) to and from its SOME/IP payload,
// for the programs that stand in for a service or a client of one.

#include <cstdint>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

template <class T>
std::vector<std::uint8_t> encode_sample(const std::vector<T>& sample) {
    std::vector<std::uint8_t> out;
    Serializer(out).serialize(sample);
    return out;
}

/// Throws what the deserializer throws for a payload that is not a sample of T.
template <class T>
std::vector<T> decode_sample(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> sample;
    Deserializer(bytes).deserialize(sample);
    return sample;
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
