/*
 * Keeps the time master's six data streams and the per-method error and implausible status for one
 * service client. Received lists enter through the update methods, and the getters return the
 * stored lists. Only time, standby time and atRequest take callbacks or updates here; the other
 * three streams are only read and reset. Status updates map the method id to a slot in the status
 * store and fire an event only when that store reports a change.
 */
#include "hora/ServiceClientTimemasterSynch.h"

namespace hora {

// Shared by every register method: a new callback runs at once only if the client is running or
// stopped; otherwise it first runs on the next update.
bool ServiceClientTimemasterSynch::callOnRegistration() {
    const auto current = getStatus();
    return current == STATUS_RUNNING || current == STATUS_STOPPED;
}

auto ServiceClientTimemasterSynch::getCurrentCustomerTimeOffset() -> List<TimemasterSynch_CustomerTimeOffset> {
    return customerTimeOffsetData.get();
}

auto ServiceClientTimemasterSynch::getCurrentTime() -> List<TimemasterSynch_Time> { return timeData.get(); }

void ServiceClientTimemasterSynch::registerTimeCallback(DataCallback<TimemasterSynch_Time> callback) {
    timeData.registerCallback(std::move(callback), callOnRegistration());
}

auto ServiceClientTimemasterSynch::getCurrentNextDstChange() -> List<TimemasterSynch_NextDstChange> {
    return nextDstChangeData.get();
}

auto ServiceClientTimemasterSynch::getCurrentStandbytime() -> List<TimemasterSynch_Standbytime> {
    return standbytimeData.get();
}

void ServiceClientTimemasterSynch::registerStandbytimeCallback(DataCallback<TimemasterSynch_Standbytime> callback) {
    standbytimeData.registerCallback(std::move(callback), callOnRegistration());
}

auto ServiceClientTimemasterSynch::getCurrentAtResponse() -> List<TimemasterSynch_AtResponse> {
    return atResponseData.get();
}

auto ServiceClientTimemasterSynch::getCurrentAtRequest() -> List<TimemasterSynch_AtRequest> {
    return atRequestData.get();
}

void ServiceClientTimemasterSynch::registerAtRequestCallback(DataCallback<TimemasterSynch_AtRequest> callback) {
    atRequestData.registerCallback(std::move(callback), callOnRegistration());
}

bool ServiceClientTimemasterSynch::updateTime(std::vector<TimemasterSynch_Time>& received) {
    return timeData.update(received);
}

bool ServiceClientTimemasterSynch::updateStandbytime(std::vector<TimemasterSynch_Standbytime>& received) {
    return standbytimeData.update(received);
}

bool ServiceClientTimemasterSynch::updateAtRequest(std::vector<TimemasterSynch_AtRequest>& received) {
    return atRequestData.update(received);
}

bool ServiceClientTimemasterSynch::isTimeChanged(std::vector<TimemasterSynch_Time>& received) {
    return timeData.isChanged(received);
}

bool ServiceClientTimemasterSynch::isStandbytimeChanged(std::vector<TimemasterSynch_Standbytime>& received) {
    return standbytimeData.isChanged(received);
}

// Clears all six stored lists, including the three that have no update method here.
void ServiceClientTimemasterSynch::resetDataValues() {
    customerTimeOffsetData.reset();
    timeData.reset();
    nextDstChangeData.reset();
    standbytimeData.reset();
    atResponseData.reset();
    atRequestData.reset();
}

void ServiceClientTimemasterSynch::resetDataStates() { status.reset(); }

std::size_t ServiceClientTimemasterSynch::mapMethodIdToArrayIndex(zd::ServiceMethodId methodId) {
    // Ids from 1 to METHOD_COUNT-1 keep their own slot; 0 and anything at or above METHOD_COUNT
    // fall into slot 0. If METHOD_COUNT were 5, id 4 would map to 4 and id 7 to 0.
    return (methodId >= 1 && methodId < METHOD_COUNT) ? methodId : 0;
}

void ServiceClientTimemasterSynch::updateErrorStatus(const zd::TransactionId& id, zd::ServiceErrorStatus newStatus,
                                                     zd::ServiceMethodId methodId, bool /*force*/) {
    // The force flag is ignored for errors: changeError takes no force argument, so an error event
    // fires only when changeError reports a change.
    if (status.changeError(mapMethodIdToArrayIndex(methodId), newStatus)) fireError(id, newStatus, methodId);
}

void ServiceClientTimemasterSynch::updateImplausibleStatus(const zd::TransactionId& id,
                                                           zd::ServiceImplausibleStatus newStatus,
                                                           zd::ServiceMethodId methodId, bool force) {
    // Unlike the error path, force is passed through to changeImplausible.
    if (status.changeImplausible(mapMethodIdToArrayIndex(methodId), newStatus, force)) {
        fireImplausible(id, newStatus, methodId);
    }
}

zd::ServiceErrorStatus ServiceClientTimemasterSynch::getErrorStatus(zd::ServiceMethodId methodId) const {
    return status.error(mapMethodIdToArrayIndex(methodId));
}

zd::ServiceImplausibleStatus ServiceClientTimemasterSynch::getImplausibleStatus(zd::ServiceMethodId methodId) const {
    return status.implausible(mapMethodIdToArrayIndex(methodId));
}

// Only the three streams that accept callbacks are cleared.
void ServiceClientTimemasterSynch::clearDataCallbacks() {
    timeData.clearCallback();
    standbytimeData.clearCallback();
    atRequestData.clearCallback();
}

}  // namespace hora
