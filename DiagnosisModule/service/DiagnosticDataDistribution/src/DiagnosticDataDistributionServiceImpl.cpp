/*
 * Finds the DiagnosticDataDistribution service, subscribes to its hash field, and reads the two
 * adaptation DIDs whenever the announced adaptation hash differs from the stored one. One read of
 * both DIDs forms a round. Each DID is retried up to settings_.requestTries times, and the round
 * stores its hash only when both are answered, so a partly read change is tried again on its next
 * announcement. Every request is kept in openRequests_ under its id until either its reply or its
 * timer takes it out, whichever comes first. proxyMutex_ (recursive) guards proxy and discovery,
 * roundMutex_ guards round_, and requestMutex_ guards the open list. Asynchronous handlers hold
 * only a weak self, so they do nothing once the client is gone.
 */
#include "hora/diag/DiagnosticDataDistributionServiceImpl.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "ac/com/cpp_binding/Find_service_traced.h"
#include "hora/ValidationException.h"

namespace hora {
namespace diag {

namespace ddd = krg::services::diagnosticdatadistribution;

namespace {
// All requests and hash checks of this client carry no transaction.
const zd::TransactionId kNoTransaction{};
// dataType of the adaptation entry in the hash list, and the type passed to
// getDiagnosticDataValues.
constexpr std::uint32_t kAdaptationDataType = 0;
constexpr const char* kSourcePath = "DiagnosisModule/service/DiagnosticDataDistribution/src/"
                                    "DiagnosticDataDistributionServiceImpl.cpp";
}  // namespace

// Discovery and rounds stop before requests are dropped. The proxy is moved out under the lock,
// and `gone` destroys it only after that lock is released.
DiagnosticDataDistributionServiceImpl::~DiagnosticDataDistributionServiceImpl() {
    endSupervision();
    stopFindService();
    abandonRound();
    resetOpenRequest();
    std::unique_ptr<Proxy> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
        gone = std::move(proxy_);
    }
}

// --- discovery and subscription ------------------------------------------------

void DiagnosticDataDistributionServiceImpl::startFindService() {
    // The timer starts before the search, so it still fires if no handler ever reports a service.
    startInitialTimeoutTimer();
    auto weak = weakSelf();
    auto handle = Proxy::StartFindService(
        [weak](std::vector<Proxy::Handle_type> handles) {
            if (auto self = weak.lock()) self->foundService(handles);
        },
        eb::com::runtime::Instance_id::Any, ac::com::cpp_binding::logger());
    // A handle that is replaced is stopped outside the lock, for the same reason as in
    // stopFindService.
    ac::com::cpp_binding::Find_service_handle previous;
    {
        std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
        previous = std::move(discovery_);
        discovery_ = std::move(handle);
    }
    if (previous.subscription) Proxy::StopFindService(std::move(previous));
}

void DiagnosticDataDistributionServiceImpl::stopFindService() {
    stopTimeoutTimer();
    ac::com::cpp_binding::Find_service_handle handle;
    {
        std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
        handle = std::move(discovery_);
    }
    // Outside the lock: the stop waits for a running handler, which takes it.
    if (handle.subscription) Proxy::StopFindService(std::move(handle));
}

// An empty handle list keeps the proxy and only starts the general timeout. The proxy is built
// once, from the first handle, and later handle changes reuse it. Subscription happens after the
// locked block, which lets the recursive lock be taken afresh.
void DiagnosticDataDistributionServiceImpl::foundService(const std::vector<Proxy::Handle_type>& handles) {
    {
        std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
        if (LogEnabled(zd::log::LogLevel::VERBOSE)) LogVerbose() << "Service handles changed: DiagnosticDataDistribution";
        if (handles.empty()) {
            if (!proxy_) return;
            if (LogEnabled(zd::log::LogLevel::VERBOSE)) LogVerbose() << "Service handles gone: DiagnosticDataDistribution";
            startGeneralTimeoutTimer();
            return;
        }
        if (!proxy_) {
            try {
                // If the constructor throws, the proxy stays null and the next handle change tries
                // again.
                proxy_ = std::make_unique<Proxy>(handles.front());
            } catch (const std::exception& e) {
                // Thrown on the search's strand it would end the process.
                if (LogEnabled(zd::log::LogLevel::ERROR)) {
                    LogError() << "Proxy creation failed: DiagnosticDataDistribution: " << e.what();
                }
                return;
            }
        }
        stopTimeoutTimer();
        fireTimeout(zd::ServiceTimeout::SERVICE_AVAILABLE);
    }
    subscribeToFields();
}

void DiagnosticDataDistributionServiceImpl::subscribeToFields() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    // Subscribes only from not_subscribed, so repeated service notifications do not subscribe
    // twice.
    if (!proxy_ ||
        proxy_->dataValuesHash.GetSubscriptionState() != ac::com::cpp_binding::Subscription_state::not_subscribed) {
        return;
    }
    auto weak = weakSelf();
    // The handler is set before Subscribe, so the first sample is not missed; with the replace
    // policy and a cache of 1, only the newest sample is kept.
    proxy_->dataValuesHash.notifier().set_receive_handler([weak] {
        if (auto self = weak.lock()) self->receivedDataValueHashs();
    });
    proxy_->dataValuesHash.Subscribe(ac::com::cpp_binding::Event_cache_update_policy::replace, 1);
}

void DiagnosticDataDistributionServiceImpl::unsubscribeToFields() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    if (proxy_ &&
        proxy_->dataValuesHash.GetSubscriptionState() != ac::com::cpp_binding::Subscription_state::not_subscribed) {
        proxy_->dataValuesHash.Unsubscribe();
    }
}

bool DiagnosticDataDistributionServiceImpl::hasProxy() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    return proxy_ != nullptr;
}

// --- notifications -------------------------------------------------------------

void DiagnosticDataDistributionServiceImpl::receivedDataValueHashs() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    // No exception may leave the notification handler, so each one is logged here.
    try {
        if (validateProxyAndHashValueResourceState()) processReceivedDataValueHashs();
    } catch (const std::system_error& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Caught system_error: " << e.what() << " File:" << kSourcePath << " Line:" << __LINE__;
        }
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Caught exception: " << e.what() << " File:" << kSourcePath << " Line:" << __LINE__;
        }
    } catch (...) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Caught unknown error: File:" << kSourcePath << " Line:" << __LINE__;
        }
    }
}

bool DiagnosticDataDistributionServiceImpl::validateProxyAndHashValueResourceState() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    if (!proxy_) {
        if (LogEnabled(zd::log::LogLevel::WARN)) {
            LogWarn() << "Update discarded: DiagnosticDataDistribution/DataValuesHash received update  without a valid "
                         "proxy!";
        }
        return false;
    }
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "DiagnosticDataDistribution/DataValuesHash received update";
    // update_cache returning false means no new sample arrived, so nothing is processed.
    if (!proxy_->dataValuesHash.notifier().update_cache()) {
        if (LogEnabled(zd::log::LogLevel::WARN)) {
            LogWarn() << "Update discarded: DiagnosticDataDistribution/DataValuesHash received an empty update!";
        }
        return false;
    }
    // An update that arrives while not subscribed is still processed; it only produces a warning.
    if (proxy_->dataValuesHash.GetSubscriptionState() != ac::com::cpp_binding::Subscription_state::subscribed &&
        LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "DiagnosticDataDistribution/DataValuesHash received update while not subscribed. Update will be "
                     "processed.";
    }
    return true;
}

void DiagnosticDataDistributionServiceImpl::processReceivedDataValueHashs() {
    std::lock_guard<std::recursive_mutex> lock(proxyMutex_);
    if (!proxy_) return;
    // Only the last cached sample is read.
    const auto cache = proxy_->dataValuesHash.notifier().cache();
    if (cache.empty() || !cache.back()) {
        if (LogEnabled(zd::log::LogLevel::WARN)) {
            LogWarn() << "Update discarded: DiagnosticDataDistribution/DataValuesHash received update but it contained "
                         "invalid values! (Empty vector or null pointer)";
        }
        return;
    }
    const HashList list = *cache.back();
    if (checkAdaptationHashHasChanged(list)) {
        // One request per DID, coding assembly first. Both use the round number that
        // checkAdaptationHashHasChanged has just set.
        requestAdaptationData(DID_CODING_ASSEMBLY);
        requestAdaptationData(DID_CUSTOMER_TIME);
    }
}

// Uses the first entry whose dataType is 0. If that entry is missing or has no hash value, the
// service is marked IMPLAUSIBLE and the error status is left as it is. Any usable hash clears both
// statuses, even when it has not changed.
bool DiagnosticDataDistributionServiceImpl::checkAdaptationHashHasChanged(const HashList& list) {
    const auto found = std::find_if(list.begin(), list.end(), [](const HashList::value_type& element) {
        return element.dataType && *element.dataType == kAdaptationDataType;
    });
    if (found == list.end() || !found->hashValue) {
        if (LogEnabled(zd::log::LogLevel::WARN)) {
            LogWarn() << (found == list.end()
                              ? "DiagnosticDataDistribution/DataValuesHash no hash value for ADAPTATION found!"
                              : "DiagnosticDataDistribution/DataValuesHash has no optional hash value for ADAPTATION "
                                "set!");
        }
        updateImplausibleStatus(kNoTransaction, zd::ServiceImplausibleStatus::IMPLAUSIBLE, METHOD_ID__DATAVALUESHASH);
        return false;
    }
    const std::uint64_t hash = *found->hashValue;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(roundMutex_);
        // getStoredHash takes hashMutex_ while roundMutex_ is held; adaptationOutcome locks in the
        // same order.
        const std::uint64_t stored = getStoredHash(ADAPTATION_HASH_INDEX);
        // Example with stored hash 7: announcing 7 with no round running is discarded; announcing
        // 9 opens round n+1 waiting for both DIDs; announcing 9 again during that round is
        // discarded; announcing 7 during it opens round n+2 on 7.
        if (round_.active && round_.hash == hash) {
            if (LogEnabled(zd::log::LogLevel::DEBUG)) {
                LogDebug() << "Update discarded: DiagnosticDataDistribution/DataValuesHash/hashValue is being read: "
                           << hash;
            }
        } else if (!round_.active && hash == stored) {
            if (LogEnabled(zd::log::LogLevel::DEBUG)) {
                LogDebug() << "Update discarded: DiagnosticDataDistribution/DataValuesHash/hashValue has not changed: "
                           << stored;
            }
        } else {
            // Any other announced hash ends a round that still runs, also
            // one back to the stored hash: that round would take over a hash
            // the service no longer announces, and its values may already
            // have replaced those of the stored hash, which are read again.
            ++round_.number;
            round_.active = true;
            round_.hash = hash;
            round_.waiting = {DID_CODING_ASSEMBLY, DID_CUSTOMER_TIME};
            changed = true;
        }
    }
    updateErrorStatus(kNoTransaction, zd::ServiceErrorStatus::NO_ERROR, METHOD_ID__DATAVALUESHASH);
    updateImplausibleStatus(kNoTransaction, zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE, METHOD_ID__DATAVALUESHASH);
    return changed;
}

// --- adaptation rounds -------------------------------------------------------------

void DiagnosticDataDistributionServiceImpl::requestAdaptationData(std::uint64_t dataIdentifier) {
    // An external call always starts at attempt 1 of the current round.
    unsigned int round = 0;
    {
        std::lock_guard<std::mutex> lock(roundMutex_);
        round = round_.number;
    }
    requestAdaptationData(dataIdentifier, round, 1);
}

void DiagnosticDataDistributionServiceImpl::requestAdaptationData(std::uint64_t dataIdentifier, unsigned int round,
                                                                  unsigned int attempt) {
    ddd::datatypes::DT_ListOfIds ids;
    // Each request asks for exactly one DID.
    ids.ids.push_back(dataIdentifier);
    // The callback runs inside the reply handling, while the client exists.
    requestGetDiagnosticDataValues(
        kAdaptationDataType, ids, settings_.requestTimeout, kNoTransaction,
        [this, dataIdentifier, round](zd::TransactionId, Output output) {
            const auto code = static_cast<std::uint32_t>(output.result.diagReturnType);
            // A nonzero diagReturnType throws. The response handler treats it as an error, reports
            // outcome false, and so the DID is retried.
            if (code != 0) {
                throw std::invalid_argument("DiagnosticDataDistribution/getDiagnosticDataValues diagReturnType: " +
                                            std::to_string(code));
            }
            // Returning here still counts as answered, but adaptationOutcome ignores outcomes of a
            // round that is no longer current.
            if (!isLatestRound(round)) {
                // A newer hash was announced meanwhile; its own round reads the values.
                if (LogEnabled(zd::log::LogLevel::DEBUG)) {
                    LogDebug() << "Result discarded: DiagnosticDataDistribution/DataValuesHash changed while DID "
                               << dataIdentifier << " was read";
                }
                return;
            }
            // A ValidationException thrown while processing passes back to the response handler.
            receivedDataValues(dataIdentifier, std::move(output.result));
        },
        [this, dataIdentifier, round, attempt](bool answered) {
            adaptationOutcome(dataIdentifier, round, attempt, answered);
        });
}

void DiagnosticDataDistributionServiceImpl::adaptationOutcome(std::uint64_t dataIdentifier, unsigned int round,
                                                              unsigned int attempt, bool answered) {
    std::unique_lock<std::mutex> lock(roundMutex_);
    // Outcomes are ignored when their round is over or has been replaced, or when their DID was
    // already answered.
    if (!round_.active || round_.number != round || round_.waiting.count(dataIdentifier) == 0) return;
    if (answered) {
        round_.waiting.erase(dataIdentifier);
        // The last answered DID ends the round and stores its hash. From then on, that hash is
        // discarded as unchanged.
        if (round_.waiting.empty()) {
            round_.active = false;
            setStoredHash(ADAPTATION_HASH_INDEX, round_.hash);
        }
        return;
    }
    // Example with requestTries 3: failures on attempts 1 and 2 are retried, and a failure on
    // attempt 3 ends the round without storing. The old hash stays, so the next announcement of
    // the new hash starts a fresh round.
    if (attempt >= settings_.requestTries) {
        round_.active = false;
        lock.unlock();
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Adaptation value " << dataIdentifier << " not received after " << attempt
                       << " tries; DiagnosticDataDistribution/DataValuesHash not taken over";
        }
        return;
    }
    lock.unlock();
    auto weak = weakSelf();
    // roundMutex_ is released before the timer starts. After the pause, the check is repeated,
    // because the round may have changed meanwhile.
    getRequestTimer().start(settings_.retryPause, [weak, dataIdentifier, round, attempt] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> relock(self->roundMutex_);
            const Round& current = self->round_;
            if (!current.active || current.number != round || current.waiting.count(dataIdentifier) == 0) return;
        }
        self->requestAdaptationData(dataIdentifier, round, attempt + 1);
    });
}

bool DiagnosticDataDistributionServiceImpl::isLatestRound(unsigned int round) {
    std::lock_guard<std::mutex> lock(roundMutex_);
    return round_.number == round;
}

// Pending outcomes and retries now find no active round and stop.
void DiagnosticDataDistributionServiceImpl::abandonRound() {
    std::lock_guard<std::mutex> lock(roundMutex_);
    round_.active = false;
    round_.waiting.clear();
}

// --- requests ------------------------------------------------------------------

std::vector<DiagnosticDataDistributionServiceImpl::OpenRequest>::iterator
DiagnosticDataDistributionServiceImpl::findRequest(zd::ServiceRequestId id) {
    // Linear search; every caller holds requestMutex_.
    return std::find_if(openRequests_.begin(), openRequests_.end(),
                        [id](const OpenRequest& open) { return open.request.requestId == id; });
}

void DiagnosticDataDistributionServiceImpl::requestGetDiagnosticDataValues(std::uint32_t dataType,
                                                                           ddd::datatypes::DT_ListOfIds ids,
                                                                           std::chrono::milliseconds timeout,
                                                                           zd::TransactionId tid,
                                                                           ResultCallback callback,
                                                                           OutcomeCallback outcome) {
    // The proxy lock is held while sending so the proxy cannot be replaced mid-request. Without a
    // proxy, outcome(false) is reported at once, and for a round that is a failed attempt.
    std::unique_lock<std::recursive_mutex> proxyLock(proxyMutex_);
    if (!proxy_) {
        proxyLock.unlock();
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Proxy not initialized. Request DiagnosticDataDistribution/GetDiagnosticDataValues dropped!";
        }
        if (outcome) outcome(false);
        return;
    }
    // Ids come from an atomic counter, so concurrent requests get distinct ids.
    const zd::ServiceRequestId id = requestCounter_.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        // The request is registered before sending, so a reply that arrives at once still finds
        // it.
        openRequests_.push_back(OpenRequest{{id, tid, std::move(callback)}, outcome});
    }
    try {
        eb::com::Future<Output> reply = proxy_->getDiagnosticDataValues(dataType, ids);
        auto weak = weakSelf();
        eb::com::Future<void> continuation = reply.then([weak, id, tid](eb::com::Future<Output>&& done) {
            if (auto self = weak.lock()) self->handleResponseGetDiagnosticDataValues(id, tid, std::move(done));
        });
        std::lock_guard<std::mutex> lock(requestMutex_);
        auto found = findRequest(id);
        // The reply may already have been handled by the continuation before this relock; the
        // entry is then gone and no timer is started.
        if (found == openRequests_.end()) {
            if (LogEnabled(zd::log::LogLevel::VERBOSE)) LogVerbose() << "Request already processed, tid: " << tid;
            return;
        }
        found->request.completion = std::move(continuation);
        // One timer per request; the reply or the timeout, whichever finds the entry first,
        // completes it, and the other only logs.
        getRequestTimer().start(timeout, [weak, id, tid] {
            if (auto self = weak.lock()) self->handleTimeoutGetDiagnosticDataValues(id, tid);
        });
        if (LogEnabled(zd::log::LogLevel::DEBUG)) {
            LogDebug() << "Request started: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid;
        }
    } catch (const std::exception& e) {
        // Nothing will ever answer or time out this request: remove it now, so
        // that it cannot take the reply of a later request with the same id.
        eraseRequest(id);
        // The proxy lock is released before status reports and the outcome callback.
        proxyLock.unlock();
        updateErrorStatus(tid, zd::ServiceErrorStatus::ERROR, METHOD_ID__GETDIAGNOSTICDATAVALUES);
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Request error: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid << " : "
                       << e.what();
        }
        if (outcome) outcome(false);
    }
}

void DiagnosticDataDistributionServiceImpl::handleResponseGetDiagnosticDataValues(const zd::ServiceRequestId& id,
                                                                                  const zd::TransactionId& tid,
                                                                                  eb::com::Future<Output> reply) {
    OutcomeCallback outcome;
    bool answered = false;
    try {
        std::unique_lock<std::mutex> lock(requestMutex_);
        auto found = findRequest(id);
        if (found == openRequests_.end()) {
            lock.unlock();
            if (LogEnabled(zd::log::LogLevel::WARN)) {
                LogWarn() << "Response after timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid
                          << " Response dropped!";
            }
            return;
        }
        outcome = found->outcome;
        // The result callback runs under requestMutex_. reply.get() rethrows a transport failure,
        // and a throwing callback leaves the entry to be erased in the catch blocks.
        if (found->request.callback) found->request.callback(found->request.transactionId, reply.get());
        // The callback does not touch the list, so `found` still holds.
        OpenRequest done = std::move(*found);
        openRequests_.erase(found);
        lock.unlock();
        updateErrorStatus(tid, zd::ServiceErrorStatus::NO_ERROR, METHOD_ID__GETDIAGNOSTICDATAVALUES);
        updateImplausibleStatus(tid, zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE, METHOD_ID__GETDIAGNOSTICDATAVALUES);
        answered = true;
    } catch (const ValidationException& e) {
        if (LogEnabled(zd::log::LogLevel::WARN)) {
            LogWarn() << "Received implausible values, adaptation value discarded. Exception: " << e.what();
        }
        eraseRequest(id);
        updateImplausibleStatus(tid, zd::ServiceImplausibleStatus::IMPLAUSIBLE, METHOD_ID__GETDIAGNOSTICDATAVALUES);
        answered = true;  // a value arrived; it is not asked for again
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Response error: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid << " : "
                       << e.what();
        }
        eraseRequest(id);
        updateErrorStatus(tid, zd::ServiceErrorStatus::ERROR, METHOD_ID__GETDIAGNOSTICDATAVALUES);
    }
    // Called outside every lock, because adaptationOutcome takes roundMutex_ and may start a
    // retry.
    if (outcome) outcome(answered);
}

void DiagnosticDataDistributionServiceImpl::handleTimeoutGetDiagnosticDataValues(const zd::ServiceRequestId& id,
                                                                                 const zd::TransactionId& tid) {
    OutcomeCallback outcome;
    bool timedOut = false;
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        auto found = findRequest(id);
        // Only an entry still open times out; if the reply already removed it, only a debug line
        // is written.
        if (found != openRequests_.end()) {
            outcome = std::move(found->outcome);
            openRequests_.erase(found);
            timedOut = true;
        }
    }
    if (!timedOut) {
        if (LogEnabled(zd::log::LogLevel::DEBUG)) {
            LogDebug() << "No timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid;
        }
        return;
    }
    if (LogEnabled(zd::log::LogLevel::ERROR)) {
        LogError() << "Timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: " << tid;
    }
    updateErrorStatus(tid, zd::ServiceErrorStatus::ERROR, METHOD_ID__GETDIAGNOSTICDATAVALUES);
    if (outcome) outcome(false);
}

void DiagnosticDataDistributionServiceImpl::receivedDataValues(std::uint64_t dataIdentifier,
                                                               ddd::datatypes::DT_DiagnosticValuesResultType result) {
    // Any other DID is only logged, and its result is not used. The result's own hashValue goes
    // along with the customer time, and processDIDCustomerTime uses it to skip values it has
    // already applied.
    if (dataIdentifier == DID_CODING_ASSEMBLY) {
        processDIDCodingAssembly(result.dataValues);
    } else if (dataIdentifier == DID_CUSTOMER_TIME) {
        processDIDCustomerTime(result.hashValue, result.dataValues);
    } else if (LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "Result discarded: Result received for unknown DID: " << dataIdentifier;
    }
}

void DiagnosticDataDistributionServiceImpl::eraseRequest(const zd::ServiceRequestId& id) {
    // `gone` is declared before the lock, so the removed entry is destroyed after requestMutex_ is
    // released.
    OpenRequest gone;
    std::lock_guard<std::mutex> lock(requestMutex_);
    auto found = findRequest(id);
    if (found == openRequests_.end()) return;
    gone = std::move(*found);
    openRequests_.erase(found);
}

void DiagnosticDataDistributionServiceImpl::resetOpenRequest() {
    // The round is abandoned first, so outcomes of the dropped requests find no active round.
    abandonRound();
    std::vector<OpenRequest> gone;
    std::lock_guard<std::mutex> lock(requestMutex_);
    gone.swap(openRequests_);
}

std::size_t DiagnosticDataDistributionServiceImpl::openRequestCount() {
    std::lock_guard<std::mutex> lock(requestMutex_);
    return openRequests_.size();
}

}  // namespace diag
}  // namespace hora
