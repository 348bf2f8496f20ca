#pragma once
// The SET requests of one field of a consumed service: the list of open
// requests, sending, the answer and the time-out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eb/com/Future.h"
#include "zd/ServiceRequest.h"
#include "zd/ServiceStatusTypes.h"
#include "zd/StartAndForgetTimer.h"
#include "zd/TransactionId.h"
#include "zd/log/HasLogger.h"

namespace hora {
namespace client {

/// How a send ended.
enum class SendOutcome {
    STARTED,   ///< the request is open (its timer runs) or was answered at once
    FAILED,    ///< the SET could not be sent; ERROR was reported
};

/// `Internal` is the client's record, `External` the service's. Every
/// answer is looked at: an answer that carries an error reports ERROR even
/// when the request has no callback, so that failures reach diagnosis. A
/// request whose SET could not be sent is removed at once, so that no stale
/// record can take the answer of a later request with the same identifier.
///
/// Threading: `send` on the requesting thread with the client's proxy lock
/// held; answers on the thread that completes them (or inside `send`);
/// time-outs on timer workers; `clear` on the life-cycle thread. The list
/// has its own lock, never held while the callback or a report runs.
template <class Internal, class External>
class SetRequestChannel {
public:
    using Data = std::shared_ptr<std::vector<Internal>>;
    using Callback = std::function<void(zd::TransactionId, Data)>;
    using Answer = eb::com::Future<std::vector<External>>;
    using Report = std::function<void(const zd::TransactionId&, zd::ServiceErrorStatus)>;
    using AnswerHandler = std::function<void(zd::ServiceRequestId, zd::TransactionId, Answer)>;
    using TimeoutHandler = std::function<void(zd::ServiceRequestId, zd::TransactionId)>;

    /// `name` as in the log texts ("TimemasterSynch/CustomerTimeOffset").
    SetRequestChannel(std::string name, External (*toExternal)(const Internal&), Internal (*toInternal)(const External&))
        : name_(std::move(name)), toExternal_(toExternal), toInternal_(toInternal) {}

    /// Maps `values`, enters the request, calls `set` and attaches the answer
    /// handler; starts the time-out unless the answer came at once. The
    /// handlers must hold the client weakly: they may run after it is gone.
    SendOutcome send(const std::vector<Internal>& values, std::chrono::milliseconds timeout, zd::TransactionId tid,
                     Callback callback, const std::function<Answer(const std::vector<External>&)>& set,
                     AnswerHandler onAnswer, TimeoutHandler onTimeout, std::atomic<std::uint16_t>& counter,
                     zd::StartAndForgetTimer& timer, zd::log::HasLogger& log, const Report& report) {
        std::vector<External> mapped;
        mapped.reserve(values.size());
        for (const Internal& value : values) mapped.push_back(toExternal_(value));
        const zd::ServiceRequestId id = counter.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.emplace_back(id, tid, std::move(callback));
        }
        try {
            Answer answer = set(mapped);
            eb::com::Future<void> completion =
                answer.then([onAnswer, id, tid](Answer done) { onAnswer(id, tid, std::move(done)); });
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = find(id);
            if (found == open_.end()) {
                if (log.LogEnabled(zd::log::LogLevel::VERBOSE)) {
                    log.LogVerbose() << "Request SET " << name_ << " already processed, tid: " << tid;
                }
                return SendOutcome::STARTED;
            }
            found->completion = std::move(completion);
            timer.start(timeout, [onTimeout, id, tid] { onTimeout(id, tid); });
            if (log.LogEnabled(zd::log::LogLevel::DEBUG)) {
                log.LogDebug() << "Request started: SET " << name_ << ", tid: " << tid;
            }
            return SendOutcome::STARTED;
        } catch (const std::exception& e) {
            take(id);
            report(tid, zd::ServiceErrorStatus::ERROR);
            if (log.LogEnabled(zd::log::LogLevel::ERROR)) {
                log.LogError() << "Request error: SET " << name_ << ", tid: " << tid << " : " << e.what();
            }
            return SendOutcome::FAILED;
        }
    }

    void handleAnswer(zd::ServiceRequestId id, const zd::TransactionId& tid, Answer answer, zd::log::HasLogger& log,
                      const Report& report) {
        std::optional<Record> record = take(id);
        if (!record) {
            if (log.LogEnabled(zd::log::LogLevel::WARN)) {
                log.LogWarn() << "Response after timeout: SET " << name_ << ", tid: " << tid << " Response dropped!";
            }
            return;
        }
        try {
            std::vector<External> values = answer.get();
            if (record->callback) {
                auto converted = std::make_shared<std::vector<Internal>>();
                converted->reserve(values.size());
                for (const External& value : values) converted->push_back(toInternal_(value));
                record->callback(record->transactionId, std::move(converted));
            }
        } catch (const std::exception& e) {
            if (log.LogEnabled(zd::log::LogLevel::ERROR)) {
                log.LogError() << "Response error: SET " << name_ << ", tid: " << tid << " : " << e.what();
            }
            report(tid, zd::ServiceErrorStatus::ERROR);
            return;
        }
        report(tid, zd::ServiceErrorStatus::NO_ERROR);
    }

    void handleTimeout(zd::ServiceRequestId id, const zd::TransactionId& tid, zd::log::HasLogger& log,
                       const Report& report) {
        if (take(id)) {
            if (log.LogEnabled(zd::log::LogLevel::ERROR)) {
                log.LogError() << "Timeout: SET " << name_ << ", tid: " << tid;
            }
            report(tid, zd::ServiceErrorStatus::ERROR);
        } else if (log.LogEnabled(zd::log::LogLevel::DEBUG)) {
            log.LogDebug() << "No timeout: SET " << name_ << ", tid: " << tid;
        }
    }

    /// Forgets every open request without calling or reporting anything.
    void clear() {
        std::vector<Record> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone.swap(open_);
        }
    }

    /// Identifiers of the open requests, oldest first.
    std::vector<zd::ServiceRequestId> openIds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<zd::ServiceRequestId> ids;
        for (const Record& record : open_) ids.push_back(record.requestId);
        return ids;
    }

private:
    using Record = zd::ServiceRequest<eb::com::Future<void>, Data>;

    typename std::vector<Record>::iterator find(zd::ServiceRequestId id) {
        return std::find_if(open_.begin(), open_.end(), [id](const Record& r) { return r.requestId == id; });
    }

    /// Removes the oldest record with `id`; empty when there is none.
    std::optional<Record> take(zd::ServiceRequestId id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = find(id);
        if (found == open_.end()) return std::nullopt;
        std::optional<Record> record(std::move(*found));
        open_.erase(found);
        return record;
    }

    const std::string name_;
    External (*const toExternal_)(const Internal&);
    Internal (*const toInternal_)(const External&);
    mutable std::mutex mutex_;
    std::vector<Record> open_;
};

}  // namespace client
}  // namespace hora
