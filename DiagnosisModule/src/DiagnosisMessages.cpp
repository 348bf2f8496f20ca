/*
 * Formats diagnosis log messages. Each print writes the common head, then its own fields, and ends
 * with ")". Error and implausible events share one layout through printMethodEvent.
 */
#include "hora/diag/DiagnosisMessages.h"

#include "zd/Uuid.h"
#include "zd/log/LogStream.h"

namespace hora {
namespace diag {

namespace {

/// " event=(status=<name> serviceId=<n> methodId=<n>)" of an error or implausible event.
template <class Event>
void printMethodEvent(zd::log::LogStream& stream, const Event& event) {
    // Service and method ids are printed in decimal here.
    stream << " event=(status=" << zd::toString(event.status) << " serviceId=" << event.serviceId
           << " methodId=" << event.methodId << ")";
}

}  // namespace

void CodedAssemblyMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    stream << " swcCoded=" << (swcCoded_ ? 1 : 0) << ")";
}

void ServiceTimeoutMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    // The service id is printed as four hex digits, unlike the decimal ids of method events.
    stream << " event=(timeout=" << zd::toString(event_.timeout)
           << " serviceId=" << zd::convertToHexString<unsigned short>(event_.serviceId, 4) << "))";
}

void ServiceErrorMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    printMethodEvent(stream, event_);
    stream << ")";
}

void ServiceImplausibleMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    printMethodEvent(stream, event_);
    stream << ")";
}

}  // namespace diag
}  // namespace hora
