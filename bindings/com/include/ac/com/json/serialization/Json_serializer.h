#pragma once
// JSON form of a generated record for trace records: per member, in member
// order, three entries keyed by a counter from 1: "<n>_1WireType",
// "<n>_2DataID" and "<n>_3optional" (the value, or null when absent).

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ac/com/someip/serialization/Structure_tag.h"
#include "ac/com/someip/serialization/Value_traits.h"
#include "eb/com/optional.h"

namespace ac {
namespace com {
namespace json {
namespace serialization {

class Json_serializer {
public:
    /// Writes the three entries of one member and advances the counter.
    template <class M>
    void operator()(const eb::com::optional<M>& member, const someip::serialization::Structure_tag& tag) {
        const std::string n = std::to_string(counter_);
        object_[n + "_1WireType"] = static_cast<unsigned>(tag.wire_type());
        object_[n + "_2DataID"] = tag.data_id();
        object_[n + "_3optional"] = member ? value(*member) : nlohmann::json(nullptr);
        ++counter_;
    }

    /// The object built so far (null before the first member).
    const nlohmann::json& result() const noexcept { return object_; }

    /// A record written by a fresh serializer.
    template <class T>
    static nlohmann::json record(const T& value) {
        Json_serializer serializer;
        value.visit(serializer);
        return serializer.object_;
    }

    /// The JSON value of one member value.
    template <class M>
    static nlohmann::json value(const M& v) {
        using namespace someip::serialization;
        if constexpr (std::is_enum<M>::value) {
            return static_cast<std::uint32_t>(v);
        } else if constexpr (is_tlv_struct<M>::value) {
            return record(v);
        } else if constexpr (is_record_vector<M>::value) {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : v) {
                array.push_back(record(element));
            }
            return array;
        } else {
            // bool, integers, floats, strings (bytes as they are), byte
            // vectors and byte arrays (arrays of numbers).
            return nlohmann::json(v);
        }
    }

private:
    nlohmann::json object_;
    std::uint64_t counter_ = 1;
};

}  // namespace serialization
}  // namespace json
}  // namespace com
}  // namespace ac
