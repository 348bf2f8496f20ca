/*
 * Prints transaction ids and issues new ones from a shared atomic counter that never returns the
 * invalid value, and defines how MessageCommon prints its id.
 */
#include "zd/TransactionId.h"

#include "zd/MessageCommon.h"
#include "zd/TransactionIdGenerator.h"
#include "zd/log/LogStream.h"

namespace zd {

// Prints the word INVALID_ID instead of the raw value for the invalid id.
log::LogStream& operator<<(log::LogStream& stream, const TransactionId& id) {
    if (id.value == TransactionId::INVALID_ID) {
        stream << "INVALID_ID";
    } else {
        stream << id.value;
    }
    return stream;
}

TransactionId TransactionIdGenerator::createTransactionId() {
    // Ordering with other memory is not needed: only uniqueness matters.
    std::uint32_t id = counter_.fetch_add(1, std::memory_order_relaxed);
    // When the counter reaches the invalid value, that value is skipped and the next one is used.
    if (id == TransactionId::INVALID_ID) id = counter_.fetch_add(1, std::memory_order_relaxed);
    return TransactionId(id);
}

TransactionId TransactionIdGenerator::setCurrentTransactionId(TransactionId id) {
    // Returns the value the counter held before; the next created id starts at id.value.
    return TransactionId(counter_.exchange(id.value, std::memory_order_relaxed));
}

void MessageCommon::print(log::LogStream& stream) const { stream << "id=" << transactionId_; }

}  // namespace zd
