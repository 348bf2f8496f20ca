#pragma once
// A message-driven module with a thread and a two-priority queue of its own.

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "zd/BasicModule.h"
#include "zd/Message.h"
#include "zd/MessageQueue.h"
#include "zd/TransactionIdGenerator.h"

namespace zd {

/// Runs `run()` on its module thread between `start` and `stop`, handing one
/// message at a time to `processMessage`. The concrete module supplies
/// `checkRequiredInterfaces`, the custom hooks and `processMessage`; other
/// threads reach it only by queuing messages (see `getMessageQueue`).
///
/// `I` is the module's interface (derived from BasicModule or
/// BasicModuleBase); `T` its 8-bit message-type enumeration with 0 UNKNOWN
/// and 1 STOP.
///
/// Life cycle (any other call returns false and changes nothing):
///   initialize   0 or 4 -> 1 (1: true, no change)
///   reinitialize 3 -> 1, the queue is emptied first, or only of STOP
///                messages when `keepsQueuedMessages` (1: true, no change)
///   start        1 or 3 -> 2 (2: true, no change)
///   stop         2 -> 3, whatever customStop returns (3: true, no change)
///   shutdown     1 or 3 -> 4; an initialized module has no thread either,
///                so a suspended (stopped and re-initialized) module can be
///                shut down directly.
///
/// Threading: life-cycle and set-up operations on the main thread only;
/// `run`, `processMessage` and `getCurrentlyProcessedTransactionId` on the
/// module thread; `getStatus` from any thread.
template <typename I, typename T>
class RunnableModule : public I {
public:
    using Status = BasicModule::Status;
    using MessagePtr = std::unique_ptr<Message<T>>;

    RunnableModule() = default;
    RunnableModule(const RunnableModule&) = delete;
    RunnableModule& operator=(const RunnableModule&) = delete;

    /// A module still running is stopped here so that its thread never
    /// outlives it (for example after a failed stop chain). Modules whose
    /// `processMessage` uses their own members should stop before they are
    /// destroyed; the system always does.
    ~RunnableModule() override { endThread(); }

    bool initialize() override {
        const Status status = status_.load();
        if (status == Status::INITIALIZED) return true;
        if (status != Status::CREATED && status != Status::SHUTDOWN) return false;
        if (!this->getLogger()) return false;
        if (!setUp(&RunnableModule::customInitialize)) return false;
        status_ = Status::INITIALIZED;
        return true;
    }

    bool reinitialize() override {
        const Status status = status_.load();
        if (status == Status::INITIALIZED) return true;
        if (status != Status::STOPPED || !this->getLogger()) return false;
        stopFlag_ = false;
        // In one step under the queue's lock: a message queued meanwhile by
        // another thread (or by customReinitialize) lands behind the kept ones.
        if (keepsQueuedMessages()) {
            queue_.erase(STOP_TYPE);
        } else {
            queue_.clear();
        }
        if (!setUp(&RunnableModule::customReinitialize)) return false;
        status_ = Status::INITIALIZED;
        return true;
    }

    bool shutdown() override {
        const Status status = status_.load();
        if (status != Status::STOPPED && status != Status::INITIALIZED) return false;
        if (!customShutdown()) return false;
        status_ = Status::SHUTDOWN;
        return true;
    }

    bool start() override {
        const Status status = status_.load();
        if (status == Status::RUNNING) return true;
        if (status != Status::INITIALIZED && status != Status::STOPPED) return false;
        if (!customStart()) return false;
        stopFlag_ = false;
        thread_ = std::thread([this] { run(); });
        status_ = Status::RUNNING;
        return true;
    }

    bool stop() override {
        const Status status = status_.load();
        if (status == Status::STOPPED) return true;
        if (status != Status::RUNNING) return false;
        endThread();
        bool result = false;
        try {
            result = customStop();
        } catch (...) {
            status_ = Status::STOPPED;  // the thread is gone whatever the hook did
            throw;
        }
        status_ = Status::STOPPED;
        return result;
    }

    Status getStatus() override { return status_.load(); }

    /// Every message queued without an identifier gets one from `generator`.
    virtual void setTransactionIdGenerator(std::shared_ptr<TransactionIdGenerator> generator) {
        queue_.setTransactionIdGenerator(std::move(generator));
    }

    /// Identifier of the message being handled, INVALID_ID between messages.
    /// Module thread only.
    virtual TransactionId getCurrentlyProcessedTransactionId() {
        return current_ ? current_->getTransactionId() : TransactionId();
    }

protected:
    /// True when every collaborator the module needs has been handed to it.
    virtual bool checkRequiredInterfaces() = 0;
    virtual bool customInitialize() { return true; }
    virtual bool customReinitialize() { return true; }
    virtual bool customShutdown() { return true; }
    virtual bool customStart() { return true; }
    virtual bool customStop() { return true; }
    /// True when the messages still queued at a stop are handled after the
    /// next start instead of being deleted by reinitialize.
    virtual bool keepsQueuedMessages() const { return false; }

    /// The message loop; ends on STOP or when the stop flag is set.
    virtual void run() {
        while (!stopFlag_.load()) {
            try {
                current_ = queue_.blockingDequeue();  // deletes a message left by an exception
                if (this->LogEnabled(log::LogLevel::DEBUG)) {
                    this->LogDebug() << "Queue length: " << queue_.size();
                }
                if (this->LogEnabled(log::LogLevel::INFO)) {
                    log::LogStream stream = this->LogInfo();
                    stream << "Process ";
                    current_->print(stream);
                }
                if (current_->getType() == STOP_TYPE) {
                    // A STOP left queued by an earlier stop (the loop ended on
                    // the flag first) must not end a later run: only a STOP
                    // that comes with the flag set is honoured.
                    if (stopFlag_.load()) {
                        current_.reset();
                        break;
                    }
                } else if (!processMessage(*current_) && this->LogEnabled(log::LogLevel::WARN)) {
                    log::LogStream stream = this->LogWarn();
                    stream << "Cannot process ";
                    current_->print(stream);
                }
                current_.reset();
            } catch (const std::exception& e) {
                if (this->LogEnabled(log::LogLevel::ERROR)) this->LogError() << "Caught Exception in run: " << e.what();
            } catch (...) {
                if (this->LogEnabled(log::LogLevel::ERROR)) this->LogError() << "Caught Exception in run";
            }
        }
        if (this->LogEnabled(log::LogLevel::INFO)) this->LogInfo() << "Thread terminating...";
    }

    /// Handles one message; true when it was handled.
    virtual bool processMessage(Message<T>& /*message*/) { return false; }

    /// The module's queue; typed operations of the module queue into it.
    MessageQueue<T>& getMessageQueue() { return queue_; }

private:
    static constexpr T STOP_TYPE = static_cast<T>(1);

    /// Checks the collaborators, then runs the (virtual) initialization hook.
    bool setUp(bool (RunnableModule::*hook)()) {
        if (!checkRequiredInterfaces()) {
            if (this->LogEnabled(log::LogLevel::ERROR)) this->LogError() << "RequiredInterfaces failed";
            return false;
        }
        if (!(this->*hook)()) {
            if (this->LogEnabled(log::LogLevel::ERROR)) this->LogError() << "CustomInitialization failed";
            return false;
        }
        return true;
    }

    void endThread() noexcept {
        if (!thread_.joinable()) return;
        stopFlag_ = true;
        try {
            queue_.enqueue(std::make_unique<Message<T>>(STOP_TYPE, MessagePriority::HIGH));
        } catch (...) {
            // Out of memory: the flag still ends a loop that is busy.
        }
        thread_.join();
    }

    std::atomic<Status> status_{Status::CREATED};
    std::thread thread_;
    std::atomic<bool> stopFlag_{false};
    MessageQueue<T> queue_;
    MessagePtr current_;
};

}  // namespace zd
