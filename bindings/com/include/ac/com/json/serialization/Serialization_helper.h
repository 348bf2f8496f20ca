#pragma once
// Building the text of a trace record: {"1_incident": ..., "2_data": ...}.
// The data object has one entry per argument, keyed "<n>_<word>" with n
// counting from 1 and the word naming the argument's kind.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ac/com/json/serialization/Json_serializer.h"

namespace ac {
namespace com {
namespace json {
namespace serialization {
namespace detail {

/// The record's text: compact, non-ASCII as is, invalid UTF-8 refused. When
/// dumping throws, the exception's text takes the record's place.
std::string get_json_dump(const nlohmann::json& record);

class Serialization_helper {
public:
    /// The record's text; empty when building it throws.
    template <class Incident, class... Args>
    static std::string serialize(const Incident& incident, const Args&... args) noexcept {
        try {
            nlohmann::json record = nlohmann::json::object();
            nlohmann::json incident_json;
            to_json(incident_json, incident);
            record["1_incident"] = std::move(incident_json);
            if constexpr (sizeof...(Args) > 0) {
                std::uint32_t counter = 1;
                nlohmann::json data = nlohmann::json::object();
                (serialize_additional_args(data, counter, args), ...);
                record["2_data"] = std::move(data);
            }
            return get_json_dump(record);
        } catch (...) {
            return std::string();
        }
    }

    /// Adds one data entry and advances the counter.
    template <class Arg>
    static void serialize_additional_args(nlohmann::json& data, std::uint32_t& counter, const Arg& arg) {
        data[std::to_string(counter) + "_" + word<Arg>()] = value(arg);
        ++counter;
    }

private:
    template <class T>
    struct is_vector : std::false_type {};
    template <class T>
    struct is_vector<std::vector<T>> : std::true_type {};
    template <class T>
    struct is_std_array : std::false_type {};
    template <class T, std::size_t N>
    struct is_std_array<std::array<T, N>> : std::true_type {};
    template <class T>
    struct is_text_map : std::false_type {};
    template <class C>
    struct is_text_map<std::map<std::string, std::string, C>> : std::true_type {};
    template <class T>
    struct is_tuple : std::false_type {};
    template <class... T>
    struct is_tuple<std::tuple<T...>> : std::true_type {};

    template <class Arg>
    static const char* word() {
        using A = std::decay_t<Arg>;
        if constexpr (std::is_same<A, std::string>::value || std::is_same<A, const char*>::value ||
                      std::is_same<A, char*>::value) {
            return "string";
        } else if constexpr (std::is_same<A, std::uint8_t>::value) {
            return "uint8";
        } else if constexpr (std::is_same<A, std::uint16_t>::value) {
            return "uint16";
        } else if constexpr (std::is_same<A, std::uint32_t>::value) {
            return "uint32";
        } else if constexpr (std::is_same<A, std::uint64_t>::value) {
            return "uint64";
        } else if constexpr (std::is_enum<A>::value) {
            return "enum";
        } else if constexpr (is_vector<A>::value) {
            return "vector";
        } else if constexpr (is_std_array<A>::value) {
            return "array";
        } else if constexpr (is_tuple<A>::value || is_text_map<A>::value) {
            return "undefined_type";
        } else if constexpr (someip::serialization::is_generated_type<A>::value) {
            return "generated_type";
        } else {
            static_assert(someip::serialization::dependent_false<A>::value, "argument without a trace form");
        }
    }

    template <class Arg>
    static nlohmann::json value(const Arg& arg) {
        using A = std::decay_t<Arg>;
        if constexpr (std::is_enum<A>::value) {
            // Enumerations are traced as signed numbers of their 32-bit value.
            return static_cast<std::int32_t>(arg);
        } else if constexpr (is_text_map<A>::value) {
            // One member per entry, named by its key.
            nlohmann::json object = nlohmann::json::object();
            for (const auto& entry : arg) {
                object[entry.first] = entry.second;
            }
            return object;
        } else if constexpr (is_vector<A>::value || is_std_array<A>::value) {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : arg) {
                array.push_back(element_value(element));
            }
            return array;
        } else if constexpr (is_tuple<A>::value) {
            nlohmann::json array = nlohmann::json::array();
            std::apply([&](const auto&... element) { (array.push_back(value(element)), ...); }, arg);
            return array;
        } else if constexpr (someip::serialization::is_generated_type<A>::value) {
            nlohmann::json object = nlohmann::json::object();
            std::uint32_t counter = 1;
            arg.visit_untagged([&](const auto& member) { serialize_additional_args(object, counter, member); });
            return object;
        } else if constexpr (std::is_array<Arg>::value) {
            return nlohmann::json(static_cast<const char*>(arg));
        } else {
            return nlohmann::json(arg);
        }
    }

    template <class E>
    static nlohmann::json element_value(const E& element) {
        if constexpr (someip::serialization::is_tlv_struct<E>::value) {
            return Json_serializer::record(element);
        } else {
            // Bytes and platform values (for example service handles) by their own to_json.
            return nlohmann::json(element);
        }
    }
};

}  // namespace detail
}  // namespace serialization
}  // namespace json
}  // namespace com
}  // namespace ac
