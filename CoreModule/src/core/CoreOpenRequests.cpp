// Open customer-offset requests, the wait for their answer and the SETs to the time master.

#include <chrono>
#include <stdexcept>

#include "hora/CoreModuleImpl.h"

namespace hora {

namespace {
/// Outcomes kept for waiters; requests nobody waits for leave theirs behind.
constexpr std::size_t MAX_ENDED_REQUESTS = 1024;
}  // namespace

// Any outcome left from an earlier request with the same number is dropped first. While requests
// are accepted, a timer is started and the request is stored. Once requests are refused, the
// request is marked as ending and failed outside the lock, so its failure step does not run under
// openRequestsMutex.
void CoreModuleImpl::storeOpenRequest(Request& request) {
    const std::uint32_t sequenceNr = request.sequenceNr;
    {
        std::lock_guard<std::mutex> lock(openRequestsMutex);
        endedRequests.erase(sequenceNr);
        if (!openRequestsRefused) {
            request.timerId = timerManager->startTimer(
                [this, sequenceNr] { cancelOpenRequest(sequenceNr, true); },
                std::chrono::milliseconds(openRequestTimeoutMs + OPEN_REQUEST_TIMER_MARGIN_MS));
            openRequests[sequenceNr] = request;
            return;
        }
        endingRequests.insert(sequenceNr);
    }
    LogInfo() << "Core stopped: request " << sequenceNr << " fails at once";
    failStoppedRequest(sequenceNr, request);
}

void CoreModuleImpl::acceptOpenRequests() {
    std::lock_guard<std::mutex> lock(openRequestsMutex);
    openRequestsRefused = false;
}

void CoreModuleImpl::completeOpenRequest(std::uint32_t sequenceNr) {
    finishOpenRequest(sequenceNr, Outcome::COMPLETED, true);
}

void CoreModuleImpl::cancelOpenRequest(std::uint32_t sequenceNr, bool callFailure) {
    finishOpenRequest(sequenceNr, Outcome::TIMED_OUT, callFailure);
}

void CoreModuleImpl::finishOpenRequest(std::uint32_t sequenceNr, Outcome outcome, bool runStep) {
    // Sequence number 0 means no request was created.
    if (sequenceNr == 0) return;
    Request request;
    {
        std::lock_guard<std::mutex> lock(openRequestsMutex);
        const auto it = openRequests.find(sequenceNr);
        // Only the first finisher finds the request; a later answer, time-out or failure returns
        // here without running a step.
        if (it == openRequests.end()) return;
        request = std::move(it->second);
        openRequests.erase(it);
        // Marked as ending so a waiter knows an outcome is coming while the step runs without the
        // lock.
        endingRequests.insert(sequenceNr);
    }
    if (outcome == Outcome::COMPLETED) timerManager->stopTimer(static_cast<std::uint16_t>(request.timerId));
    try {
        // COMPLETED runs onSuccess; TIMED_OUT and NOT_SENT run onFailure.
        const std::function<void()>& step = outcome == Outcome::COMPLETED ? request.onSuccess : request.onFailure;
        if (runStep && step) step();
    } catch (...) {
        recordOutcome(sequenceNr, outcome);
        throw;
    }
    recordOutcome(sequenceNr, outcome);
}

void CoreModuleImpl::recordOutcome(std::uint32_t sequenceNr, Outcome outcome) {
    {
        std::lock_guard<std::mutex> lock(openRequestsMutex);
        endingRequests.erase(sequenceNr);
        // endedRequests is ordered by sequence number, so trimming drops the lowest numbers first:
        // with 1025 entries, the smallest one goes.
        endedRequests[sequenceNr] = outcome;
        while (endedRequests.size() > MAX_ENDED_REQUESTS) endedRequests.erase(endedRequests.begin());
    }
    requestEnded.notify_all();
}

void CoreModuleImpl::failAllOpenRequests() {
    std::map<std::uint32_t, Request> failed;
    {
        std::lock_guard<std::mutex> lock(openRequestsMutex);
        openRequestsRefused = true;
        // The map is swapped out under the lock, and the failure steps run after it is released.
        failed.swap(openRequests);
        for (const auto& entry : failed) endingRequests.insert(entry.first);
    }
    for (auto& entry : failed) failStoppedRequest(entry.first, entry.second);
}

// An exception from the failure step is logged, and CANCELLED is recorded anyway.
void CoreModuleImpl::failStoppedRequest(std::uint32_t sequenceNr, const Request& request) {
    try {
        if (request.onFailure) request.onFailure();
    } catch (const std::exception& e) {
        LogError() << "Failure step of request " << sequenceNr << " failed: " << e.what();
    }
    recordOutcome(sequenceNr, Outcome::CANCELLED);
}

// Blocks until request sequenceNr has an outcome, and a recorded outcome is taken and removed. A
// request that is neither open, ending nor ended counts as timed out, e.g. one already trimmed. An
// open request past the deadline is cancelled by this caller.
void CoreModuleImpl::blockAndWaitForCustomerOffsetResponse(std::uint32_t sequenceNr) {
    if (sequenceNr == 0) {
        LogInfo() << "No request created, continue non blocking ...";
        return;
    }
    LogInfo() << "New customer offset sent, waiting for response";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(openRequestTimeoutMs);
    Outcome outcome = Outcome::TIMED_OUT;
    {
        std::unique_lock<std::mutex> lock(openRequestsMutex);
        for (;;) {
            const auto ended = endedRequests.find(sequenceNr);
            if (ended != endedRequests.end()) {
                outcome = ended->second;
                endedRequests.erase(ended);
                break;
            }
            const bool open = openRequests.count(sequenceNr) != 0;
            if (!open && endingRequests.count(sequenceNr) == 0) break;  // outcome no longer known
            if (!open) {
                // Its answer (or failure) is being applied: wait for the end of that step.
                requestEnded.wait(lock);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                // The outcome is decided under the lock: either the answer
                // took it first, or the request fails here.
                lock.unlock();
                cancelOpenRequest(sequenceNr, true);
                lock.lock();
            } else {
                requestEnded.wait_until(lock, deadline);
            }
        }
    }
    // CANCELLED, NOT_SENT and TIMED_OUT each map to a std::logic_error with its own message.
    if (outcome == Outcome::CANCELLED) throw std::logic_error("request cancelled, the core is stopping");
    if (outcome == Outcome::NOT_SENT) throw std::logic_error("customer offset not sent to the time master");
    if (outcome != Outcome::COMPLETED) throw std::logic_error("timeout after waiting for response");
    LogInfo() << "Response received, returning ...";
}

bool CoreModuleImpl::processServiceResourceSentMessage(ServiceResourceSentMessage& message) {
    // Only TimemasterSynch output messages carry the data to send; any other message returns
    // false.
    const auto* output = dynamic_cast<const TimemasterSynchOutputMessage*>(&message);
    if (output == nullptr) return false;
    // Each SET is passed a 5000 ms timeout.
    const std::chrono::milliseconds timeout(5000);
    const zd::TransactionId id = message.getTransactionId();
    switch (message.getResourceId()) {
        case HORAServiceResource::CUSTOMER_OFFSET: {
            const TimemasterSynch_CustomerTimeOffset offset = output->getOffset();
            if (!timemasterSynchClient->requestSetCustomerTimeOffset(
                    std::make_shared<std::vector<TimemasterSynch_CustomerTimeOffset>>(1, offset), timeout, id,
                    nullptr)) {
                // No answer can come for an offset that was not sent: its
                // request fails now instead of holding its waiter to the time-out.
                const auto sequenceNr = static_cast<std::uint32_t>(offset.sequenceNr.value_or(0));
                LogWarn() << "Customer offset not sent, request " << sequenceNr << " fails";
                finishOpenRequest(sequenceNr, Outcome::NOT_SENT, true);
            }
            return true;
        }
        case HORAServiceResource::NEXT_DSTCHANGE:
            // The results of the DST-change and at-response SETs are not checked.
            timemasterSynchClient->requestSetNextDstChange(
                std::make_shared<std::vector<TimemasterSynch_NextDstChange>>(1, output->getDstChange()), timeout, id,
                nullptr);
            return true;
        case HORAServiceResource::TS_AT_RESPONSE:
            timemasterSynchClient->requestSetAtResponse(
                std::make_shared<std::vector<TimemasterSynch_AtResponse>>(1, output->getAtResponse()), timeout, id,
                nullptr);
            return true;
        default:
            return false;
    }
}

}  // namespace hora
