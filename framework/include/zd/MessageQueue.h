#pragma once
// The unbounded two-priority queue in front of every module thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "zd/Message.h"
#include "zd/TransactionIdGenerator.h"

namespace zd {

/// High-priority messages leave first; within one priority, first in, first
/// out. A message queued without a transaction identifier gets the next one
/// of the generator, once a generator is set.
///
/// Threading: `enqueue` from any thread; `blockingDequeue` only on the owning
/// module's thread; `clear` and `setTransactionIdGenerator` on the main thread
/// while the module thread is not running. Destroying the queue deletes what
/// it still holds.
template <typename T>
class MessageQueue {
public:
    using MessagePtr = std::unique_ptr<Message<T>>;

    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    virtual ~MessageQueue() = default;

    /// Takes ownership of `message`, queues it and returns its identifier
    /// (INVALID_ID when it had none and no generator is set). A null message
    /// is ignored.
    TransactionId enqueue(MessagePtr message) {
        if (!message) return TransactionId();
        std::lock_guard<std::mutex> lock(mutex_);
        TransactionId id = message->getTransactionId();
        if (generator_ && id.value == TransactionId::INVALID_ID) {
            id = generator_->createTransactionId();
            message->setTransactionId(id);
        }
        if (message->getPriority() == MessagePriority::HIGH) {
            high_.push_back(std::move(message));
        } else {
            normal_.push_back(std::move(message));
        }
        available_.notify_all();
        return id;
    }

    /// Waits without a time limit for a message and hands over the next one.
    MessagePtr blockingDequeue() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [this] { return !high_.empty() || !normal_.empty(); });
        auto& source = high_.empty() ? normal_ : high_;
        MessagePtr message = std::move(source.front());
        source.pop_front();
        return message;
    }

    /// Deletes every queued message, high priority first. Wakes nobody.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        high_.clear();
        normal_.clear();
    }

    /// Deletes every queued message of `type`; the others keep their order.
    /// Wakes nobody.
    void erase(T type) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto ofType = [type](const MessagePtr& message) { return message->getType() == type; };
        high_.erase(std::remove_if(high_.begin(), high_.end(), ofType), high_.end());
        normal_.erase(std::remove_if(normal_.begin(), normal_.end(), ofType), normal_.end());
    }

    /// Messages queued, both priorities together.
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return high_.size() + normal_.size();
    }

    void setTransactionIdGenerator(std::shared_ptr<TransactionIdGenerator> generator) {
        std::lock_guard<std::mutex> lock(mutex_);
        generator_ = std::move(generator);
    }

private:
    std::deque<MessagePtr> normal_;
    std::deque<MessagePtr> high_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::shared_ptr<TransactionIdGenerator> generator_;
};

}  // namespace zd
