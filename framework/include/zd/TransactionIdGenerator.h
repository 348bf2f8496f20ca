#pragma once
// The process-wide source of transaction identifiers.

#include <atomic>
#include <cstdint>

#include "zd/TransactionId.h"

namespace zd {

/// Hands out 0, 1, ..., 0xFFFFFFFE, then 0 again; never INVALID_ID.
/// One generator is shared by the queues of all modules.
///
/// Threading: any thread (lock-free).
class TransactionIdGenerator {
public:
    TransactionId createTransactionId();
    /// Replaces the counter by `id`; returns the identifier that would have
    /// been handed out next.
    TransactionId setCurrentTransactionId(TransactionId id);

private:
    std::atomic<std::uint32_t> counter_{0};
};

}  // namespace zd
