#pragma once
// Identifier that follows one piece of work through the modules and the log.

#include <cstdint>

namespace zd {

namespace log {
class LogStream;
}

/// A 32-bit transaction identifier, copied and compared by value.
struct TransactionId {
    /// There is no transaction.
    static constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFU;

    TransactionId() = default;
    TransactionId(std::uint32_t id) : value(id) {}  // NOLINT: implicit by design, ids are plain numbers

    std::uint32_t value = INVALID_ID;
};

inline bool operator==(const TransactionId& a, const TransactionId& b) { return a.value == b.value; }
inline bool operator!=(const TransactionId& a, const TransactionId& b) { return a.value != b.value; }

/// Writes "INVALID_ID" or the value in decimal.
log::LogStream& operator<<(log::LogStream& stream, const TransactionId& id);

}  // namespace zd
