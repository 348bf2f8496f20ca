/*
 * Keeps the shared state of the diagnostic data client: a lifecycle status moved by initialize,
 * start, stop, reinitialize and shutdown; error and implausible tables per method slot; a coding
 * flag with a change callback; and a table of stored hashes. Received adaptation values enter
 * through processDIDCodingAssembly and processDIDCustomerTime and leave as a coding callback or a
 * customer time update to the weakly held core. Discovery, subscription, timers and the fire*
 * reports are called here but belong to the concrete client. statusMutex_, codingMutex_ and
 * hashMutex_ each guard their own table, so these methods can be called from any thread.
 */
#include "hora/diag/DiagnosticDataDistributionService.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "hora/DiagMappers.h"
#include "hora/TimeMapper.h"
#include "hora/ValidationException.h"
#include "hora/Validator.h"

namespace hora {
namespace diag {

namespace {
// Number of hash slots initialize creates; setStoredHash grows the table when it is given a larger
// index.
constexpr std::size_t kStoredHashes = 4;
}

// Allowed only from STATUS_CREATED. resize only adds zeroed slots, so hashes kept through a
// shutdown are not cleared here.
bool DiagnosticDataDistributionService::initialize() {
    if (getStatus() != STATUS_CREATED) return false;
    {
        std::lock_guard<std::mutex> lock(hashMutex_);
        hashes_.resize(kStoredHashes, 0);
    }
    resetStatusTables();
    resetTimeoutStatus();
    setStatus(STATUS_INITIALIZED);
    return true;
}

// Allowed from INITIALIZED or STOPPED; discovery is started before the status reads RUNNING.
bool DiagnosticDataDistributionService::start() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) return false;
    startFindService();
    setStatus(STATUS_RUNNING);
    return true;
}

// Allowed only from RUNNING; tears down the timer, then the field subscription, then discovery.
bool DiagnosticDataDistributionService::stop() {
    if (getStatus() != STATUS_RUNNING) return false;
    stopTimeoutTimer();
    unsubscribeToFields();
    stopFindService();
    setStatus(STATUS_STOPPED);
    return true;
}

// Returns STOPPED to INITIALIZED without touching the stored hashes, so after a restart a hash
// equal to the stored one is not read again.
bool DiagnosticDataDistributionService::reinitialize() {
    if (getStatus() != STATUS_STOPPED) return false;
    resetOpenRequest();
    resetStatusTables();
    resetTimeoutStatus();
    setStatus(STATUS_INITIALIZED);
    return true;
}

// Drops open requests and returns to CREATED, so initialize may run again.
bool DiagnosticDataDistributionService::shutdown() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) return false;
    resetOpenRequest();
    setStatus(STATUS_CREATED);
    return true;
}

void DiagnosticDataDistributionService::resetStatusTables() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    implausibleStatus_.fill(zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE);
    errorStatus_.fill(zd::ServiceErrorStatus::NO_ERROR);
}

// Only bit 0x10 of the first byte counts: 0x13 gives coded, 0x03 gives not coded. An empty value
// throws ValidationException, which the response handling treats as implausible.
void DiagnosticDataDistributionService::processDIDCodingAssembly(std::vector<std::uint8_t> value) {
    if (value.empty()) {
        throw ValidationException("Result array too short for DID " + std::to_string(DID_CODING_ASSEMBLY) +
                                  " size is: " + std::to_string(value.size()));
    }
    setSwcCoded((value.front() & 0x10) != 0);
}

// The hash is recorded before mapping, so a value that fails validation is not mapped again for
// the same hash. An all-zero value is skipped without recording its hash. Only a failure inside
// the core resets the hash to 0, and that lets the next delivery of the same value through.
void DiagnosticDataDistributionService::processDIDCustomerTime(std::uint64_t hash, std::vector<std::uint8_t> value) {
    logReceivedCustomerTimeAdaptationData(hash, value);
    if (stateManager_ && hash == stateManager_->getLastCustomerTimeValueHash()) return;
    if (isInitValue(value)) return;
    if (stateManager_) stateManager_->setLastCustomerTimeValueHash(hash);
    HORA_DT_time_struct time = DiagMappers::mapToCustomerTime(value);
    Validator::validate(time);
    updateCustomerTime(time);
}

void DiagnosticDataDistributionService::setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) {
    timeIn_ = std::move(timeIn);
}

void DiagnosticDataDistributionService::setStateManager(std::shared_ptr<StateManagerInterface> stateManager) {
    stateManager_ = std::move(stateManager);
}

// Also true for an empty vector, because all_of over no elements is true.
bool DiagnosticDataDistributionService::isInitValue(std::vector<std::uint8_t>& value) {
    return std::all_of(value.begin(), value.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The callback runs while codingMutex_ is held, so it must not call isSwcCoded or the setters; the
// mutex is not recursive. It fires only when the value changes.
void DiagnosticDataDistributionService::setSwcCoded(bool swcCoded) {
    std::lock_guard<std::mutex> lock(codingMutex_);
    if (swcCoded == swcCoded_) return;
    swcCoded_ = swcCoded;
    if (codingCallback_) codingCallback_(swcCoded_);
}

// Once the client has run, the new callback is handed the current value right away.
void DiagnosticDataDistributionService::setSwcCodedCallback(std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> lock(codingMutex_);
    codingCallback_ = std::move(callback);
    const auto status = getStatus();
    if ((status == STATUS_RUNNING || status == STATUS_STOPPED) && codingCallback_) codingCallback_(swcCoded_);
}

bool DiagnosticDataDistributionService::isSwcCoded() {
    std::lock_guard<std::mutex> lock(codingMutex_);
    return swcCoded_;
}

void DiagnosticDataDistributionService::logReceivedCustomerTimeAdaptationData(std::uint64_t hash,
                                                                              std::vector<std::uint8_t>& value) {
    if (!LogEnabled(zd::log::LogLevel::DEBUG)) return;
    LogDebug() << "HashValue: " << hash << " DataSize: " << value.size();
    LogDebug() << "Before mapping the adaptation value data";
    auto record = LogDebug();
    record << "Received data: ";
    for (std::uint8_t byte : value) record << static_cast<unsigned int>(byte) << " ";
}

// Without a live core the time is dropped. The date is mapped separately from the time of day, and
// the time string carries its offset.
void DiagnosticDataDistributionService::updateCustomerTime(HORA_DT_time_struct& time) {
    auto core = timeIn_.lock();
    if (!core) return;
    HORA_DT_updateTime_struct request;
    request.type = TimeType::CustomerTime;
    request.date = TimeMapper::mapToDateString(time);
    // The core reads a time of day only with its offset (hh:mm:ss.000+hh:mm).
    request.time = TimeMapper::mapToTimeString(time, true);
    try {
        core->updateCustomerTime(request, InputInterfaceType::DIAGNOSIS);
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Error while applying adaptation value CustomerTime: " << e.what();
        }
        // Clearing the hash makes the same customer time value count as new on its next arrival.
        if (stateManager_) stateManager_->setLastCustomerTimeValueHash(0);
    }
}

// Method ids 0 to 2 keep their own slot, and every larger id shares slot 0; id 5, for example,
// maps to index 0.
std::size_t DiagnosticDataDistributionService::mapMethodIdToArrayIndex(zd::ServiceMethodId methodId) {
    return methodId <= 2 ? methodId : 0;
}

// The report is made under the table's lock so that reports leave in the
// order of the table's changes; the module's callbacks only queue them.
void DiagnosticDataDistributionService::updateErrorStatus(const zd::TransactionId& id, zd::ServiceErrorStatus status,
                                                          zd::ServiceMethodId methodId) {
    // A repeated ERROR is reported each time, but any other status is reported only on change:
    // NO_ERROR twice gives one report.
    std::lock_guard<std::mutex> lock(statusMutex_);
    auto& stored = errorStatus_[mapMethodIdToArrayIndex(methodId)];
    if (stored == status && status != zd::ServiceErrorStatus::ERROR) return;
    stored = status;
    fireError(id, status, methodId);
}

void DiagnosticDataDistributionService::updateImplausibleStatus(const zd::TransactionId& id,
                                                                zd::ServiceImplausibleStatus status,
                                                                zd::ServiceMethodId methodId) {
    // Same rule as the error table: repeated IMPLAUSIBLE reports go out, while repeated
    // NOT_IMPLAUSIBLE is reported once.
    std::lock_guard<std::mutex> lock(statusMutex_);
    auto& stored = implausibleStatus_[mapMethodIdToArrayIndex(methodId)];
    if (stored == status && status != zd::ServiceImplausibleStatus::IMPLAUSIBLE) return;
    stored = status;
    fireImplausible(id, status, methodId);
}

std::uint64_t DiagnosticDataDistributionService::getStoredHash(std::size_t index) {
    std::lock_guard<std::mutex> lock(hashMutex_);
    // An index past the table reads as 0.
    return index < hashes_.size() ? hashes_[index] : 0;
}

void DiagnosticDataDistributionService::setStoredHash(std::size_t index, std::uint64_t hash) {
    std::lock_guard<std::mutex> lock(hashMutex_);
    // New slots between the old end and index are filled with 0.
    if (index >= hashes_.size()) hashes_.resize(index + 1, 0);
    hashes_[index] = hash;
}

}  // namespace diag
}  // namespace hora
