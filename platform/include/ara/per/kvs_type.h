#pragma once
// One typed value of a key-value storage.

#include <cstdint>
#include <string>
#include <variant>

namespace ara {
namespace per {

/// A value together with its type. The typed getters throw std::logic_error
/// when the held value is of another type (a wider getter of the same
/// signedness accepts the narrower types: GetSInt64 reads any signed value,
/// GetUInt64 any unsigned one, GetDouble a float).
///
/// Threading: a value type; no sharing between threads without a lock.
class KvsType {
public:
    enum class Type : std::uint8_t {
        kNotSet = 0,
        kFloat = 1,
        kDouble = 2,
        kSInt8 = 3,
        kSInt16 = 4,
        kSInt32 = 5,
        kSInt64 = 6,
        kUInt8 = 7,
        kUInt16 = 8,
        kUInt32 = 9,
        kUInt64 = 10,
        kString = 11,
        kBinary = 12,
        kBoolean = 13,
        kObject = 14,
        kNotSupported = 15,
    };

    /// A value of type kNotSet.
    KvsType() = default;
    explicit KvsType(int value);
    explicit KvsType(long value);
    explicit KvsType(unsigned int value);
    explicit KvsType(unsigned long value);
    explicit KvsType(float value);
    explicit KvsType(double value);
    explicit KvsType(bool value);
    explicit KvsType(const std::string& value);
    explicit KvsType(const char* value);

    Type GetType() const { return type_; }

    std::int32_t GetSInt() const;
    std::int64_t GetSInt64() const;
    std::uint32_t GetUInt() const;
    std::uint64_t GetUInt64() const;
    float GetFloat() const;
    double GetDouble() const;
    std::string GetString() const;
    bool GetBool() const;

    bool operator==(const KvsType& other) const { return type_ == other.type_ && value_ == other.value_; }
    bool operator!=(const KvsType& other) const { return !(*this == other); }

    /// The name used in the storage file ("int32", "uint64", "string", ...).
    static const char* TypeName(Type type);

private:
    using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, bool>;

    KvsType(Type type, Value value) : type_(type), value_(std::move(value)) {}
    [[noreturn]] void WrongType(const char* requested) const;

    friend class KvsTypeCodec;

    Type type_ = Type::kNotSet;
    Value value_;
};

}  // namespace per
}  // namespace ara
