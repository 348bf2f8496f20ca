/*
 * Gives a module a life cycle in which initialize, start, stop and shutdown each store their
 * status unconditionally and return true, while reinitialize refuses with false; the status is
 * atomic, so getStatus may be read from any thread.
 */
#include "zd/BasicModuleBase.h"

namespace zd {

bool BasicModuleBase::initialize() {
    setStatus(Status::INITIALIZED);
    return true;
}

bool BasicModuleBase::reinitialize() { return false; }

bool BasicModuleBase::shutdown() {
    setStatus(Status::SHUTDOWN);
    return true;
}

bool BasicModuleBase::start() {
    setStatus(Status::RUNNING);
    return true;
}

bool BasicModuleBase::stop() {
    setStatus(Status::STOPPED);
    return true;
}

BasicModule::Status BasicModuleBase::getStatus() { return status_.load(); }

void BasicModuleBase::setStatus(Status status) { status_.store(status); }

}  // namespace zd
