/*
 * Stores a value as a type tag plus a variant holding only its widest form: int64, uint64, double,
 * string or bool. Each getter checks the tag against the kinds it accepts and throws
 * std::logic_error on a mismatch, then narrows with static_cast. TypeName gives the text used both
 * in these errors and in the storage file.
 */
#include "ara/per/kvs_type.h"

#include <limits>
#include <stdexcept>

namespace ara {
namespace per {

// int is tagged kSInt32 and long kSInt64, whatever width long has.
KvsType::KvsType(int value) : type_(Type::kSInt32), value_(static_cast<std::int64_t>(value)) {}
KvsType::KvsType(long value) : type_(Type::kSInt64), value_(static_cast<std::int64_t>(value)) {}
KvsType::KvsType(unsigned int value) : type_(Type::kUInt32), value_(static_cast<std::uint64_t>(value)) {}
KvsType::KvsType(unsigned long value) : type_(Type::kUInt64), value_(static_cast<std::uint64_t>(value)) {}
// Widened to double; GetFloat narrows it back.
KvsType::KvsType(float value) : type_(Type::kFloat), value_(static_cast<double>(value)) {}
KvsType::KvsType(double value) : type_(Type::kDouble), value_(value) {}
KvsType::KvsType(bool value) : type_(Type::kBoolean), value_(value) {}
KvsType::KvsType(const std::string& value) : type_(Type::kString), value_(value) {}
// A null pointer becomes an empty string.
KvsType::KvsType(const char* value) : type_(Type::kString), value_(std::string(value == nullptr ? "" : value)) {}

void KvsType::WrongType(const char* requested) const {
    // For example "KvsType: a value of type uint8 read as int32".
    throw std::logic_error(std::string("KvsType: a value of type ") + TypeName(type_) + " read as " + requested);
}

std::int32_t KvsType::GetSInt() const {
    // An int64 tag is refused even when the value would fit in 32 bits.
    if (type_ != Type::kSInt8 && type_ != Type::kSInt16 && type_ != Type::kSInt32) WrongType("int32");
    return static_cast<std::int32_t>(std::get<std::int64_t>(value_));
}

std::int64_t KvsType::GetSInt64() const {
    // Accepts every tag from kSInt8 to kSInt64 in enumerator order.
    if (type_ < Type::kSInt8 || type_ > Type::kSInt64) WrongType("int64");
    return std::get<std::int64_t>(value_);
}

std::uint32_t KvsType::GetUInt() const {
    if (type_ != Type::kUInt8 && type_ != Type::kUInt16 && type_ != Type::kUInt32) WrongType("uint32");
    // Only 8- to 32-bit tags are accepted, so the narrowing cast keeps the value as long as it
    // fits the tagged width.
    return static_cast<std::uint32_t>(std::get<std::uint64_t>(value_));
}

std::uint64_t KvsType::GetUInt64() const {
    if (type_ < Type::kUInt8 || type_ > Type::kUInt64) WrongType("uint64");
    return std::get<std::uint64_t>(value_);
}

float KvsType::GetFloat() const {
    if (type_ != Type::kFloat) WrongType("float");
    // Narrows the stored double back to float.
    return static_cast<float>(std::get<double>(value_));
}

double KvsType::GetDouble() const {
    // Also accepts a float tag, returning the stored double without narrowing.
    if (type_ != Type::kFloat && type_ != Type::kDouble) WrongType("double");
    return std::get<double>(value_);
}

std::string KvsType::GetString() const {
    if (type_ != Type::kString) WrongType("string");
    // Returns a copy of the stored string.
    return std::get<std::string>(value_);
}

bool KvsType::GetBool() const {
    if (type_ != Type::kBoolean) WrongType("bool");
    return std::get<bool>(value_);
}

const char* KvsType::TypeName(Type type) {
    switch (type) {
        case Type::kNotSet: return "notSet";
        case Type::kFloat: return "float";
        case Type::kDouble: return "double";
        case Type::kSInt8: return "int8";
        case Type::kSInt16: return "int16";
        case Type::kSInt32: return "int32";
        case Type::kSInt64: return "int64";
        case Type::kUInt8: return "uint8";
        case Type::kUInt16: return "uint16";
        case Type::kUInt32: return "uint32";
        case Type::kUInt64: return "uint64";
        case Type::kString: return "string";
        case Type::kBinary: return "binary";
        case Type::kBoolean: return "bool";
        case Type::kObject: return "object";
        case Type::kNotSupported: return "notSupported";
    }
    // Reached for a value outside the enumerators.
    return "notSupported";
}

}  // namespace per
}  // namespace ara
