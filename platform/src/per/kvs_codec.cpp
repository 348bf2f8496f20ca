/*
 * Converts typed values to and from JSON entries of the form {"type", "value"}. ToJson takes the
 * name from the value's type tag and the value from its variant. FromJson dispatches on the type
 * name, checking that integers fit the declared width and that the other kinds hold the matching
 * JSON type. Every problem becomes a std::runtime_error naming the type.
 */
#include "per/kvs_codec.h"

#include <limits>
#include <stdexcept>

namespace ara {
namespace per {

using Type = KvsType::Type;

nlohmann::json KvsTypeCodec::ToJson(const KvsType& value) {
    nlohmann::json entry;
    // The name comes from the tag, not the variant alternative, so a float held as double is still
    // written as "float".
    entry["type"] = KvsType::TypeName(value.type_);
    std::visit(
        [&entry](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                // An empty variant is written as JSON null.
                entry["value"] = nullptr;
            } else {
                entry["value"] = v;
            }
        },
        value.value_);
    return entry;
}

namespace {
// Accepts only JSON integers; a floating-point or non-number value matches neither branch and
// throws.
template <typename Int>
Int checkedRange(const nlohmann::json& value, std::int64_t low, std::uint64_t high, const std::string& typeName) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // The unsigned branch checks only the upper bound, since the value cannot be negative.
        if (v <= high) return static_cast<Int>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // A negative value skips the upper check, since converting it to unsigned would wrap: for
        // int8, -5 passes and -200 fails the low bound.
        if (v >= low && (v < 0 || static_cast<std::uint64_t>(v) <= high)) return static_cast<Int>(v);
    }
    throw std::runtime_error("value is not a " + typeName);
}
}  // namespace

KvsType KvsTypeCodec::FromJson(const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() || !entry.contains("value")) {
        throw std::runtime_error("entry is not an object with \"type\" and \"value\"");
    }
    const std::string typeName = entry["type"].get<std::string>();
    const nlohmann::json& value = entry["value"];
    // Every signed maximum is non-negative, so the conversion to uint64 keeps its value.
    const auto signedOf = [&](Type type, std::int64_t low, std::int64_t high) {
        return KvsType(type, checkedRange<std::int64_t>(value, low, static_cast<std::uint64_t>(high), typeName));
    };
    const auto unsignedOf = [&](Type type, std::uint64_t high) {
        return KvsType(type, checkedRange<std::uint64_t>(value, 0, high, typeName));
    };
    if (typeName == "int8") return signedOf(Type::kSInt8, INT8_MIN, INT8_MAX);
    if (typeName == "int16") return signedOf(Type::kSInt16, INT16_MIN, INT16_MAX);
    if (typeName == "int32") return signedOf(Type::kSInt32, INT32_MIN, INT32_MAX);
    if (typeName == "int64") return signedOf(Type::kSInt64, INT64_MIN, INT64_MAX);
    if (typeName == "uint8") return unsignedOf(Type::kUInt8, UINT8_MAX);
    if (typeName == "uint16") return unsignedOf(Type::kUInt16, UINT16_MAX);
    if (typeName == "uint32") return unsignedOf(Type::kUInt32, UINT32_MAX);
    if (typeName == "uint64") return unsignedOf(Type::kUInt64, UINT64_MAX);
    // Both accept any JSON number, integers included; a "float" is kept as a double here, not
    // narrowed.
    if (typeName == "float" || typeName == "double") {
        if (!value.is_number()) throw std::runtime_error("value is not a " + typeName);
        return KvsType(typeName == "float" ? Type::kFloat : Type::kDouble, value.get<double>());
    }
    if (typeName == "string") {
        if (!value.is_string()) throw std::runtime_error("value is not a string");
        return KvsType(Type::kString, value.get<std::string>());
    }
    if (typeName == "bool") {
        if (!value.is_boolean()) throw std::runtime_error("value is not a bool");
        return KvsType(Type::kBoolean, value.get<bool>());
    }
    // Any other name, including "binary" and "object", is rejected.
    throw std::runtime_error("unsupported type \"" + typeName + "\"");
}

}  // namespace per
}  // namespace ara
