#pragma once
// The polymorphic base of every message between modules.

#include <cstdint>

#include "zd/TransactionId.h"

namespace zd {

namespace log {
class LogStream;
}

/// 1 is high priority; every other value is served as normal priority.
enum class MessagePriority : std::uint8_t {
    NORMAL = 0,
    HIGH = 1,
};

/// Threading: a message belongs to one thread at a time; it is moved, never
/// shared, from its sender through the queue to the receiving module.
class MessageCommon {
public:
    MessageCommon() = default;
    explicit MessageCommon(MessagePriority priority) : priority_(priority) {}
    explicit MessageCommon(TransactionId id) : transactionId_(id) {}
    MessageCommon(MessagePriority priority, TransactionId id) : transactionId_(id), priority_(priority) {}

    /// Writes "id=" and the identifier.
    virtual void print(log::LogStream& stream) const;
    virtual ~MessageCommon() = default;

    TransactionId getTransactionId() const { return transactionId_; }
    void setTransactionId(TransactionId id) { transactionId_ = id; }
    MessagePriority getPriority() const { return priority_; }
    void setPriority(MessagePriority priority) { priority_ = priority; }

private:
    TransactionId transactionId_;
    MessagePriority priority_ = MessagePriority::NORMAL;
};

}  // namespace zd
