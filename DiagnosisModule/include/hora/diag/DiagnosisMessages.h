#pragma once
// The messages of the diagnosis module's queue: the health events of the
// consumed services and the coding-assembly flag.

#include "hora/MessageTypeDiagnosis.h"
#include "zd/Message.h"
#include "zd/ServiceEvents.h"

namespace hora {
namespace diag {

using DiagnosisMessage = zd::Message<MessageTypeDiagnosis>;

/// Prints "Message(type=CODED_ASSEMBLY_CHANGED id=<id> swcCoded=<1|0>)".
class CodedAssemblyMessage : public DiagnosisMessage {
public:
    explicit CodedAssemblyMessage(bool swcCoded)
        : DiagnosisMessage(MessageTypeDiagnosis::CODED_ASSEMBLY_CHANGED), swcCoded_(swcCoded) {}
    bool isSwcCoded() const { return swcCoded_; }
    void print(zd::log::LogStream& stream) const override;

private:
    bool swcCoded_;
};

/// Prints the service identifier as four hexadecimal digits:
/// "Message(type=SERVICE_TIMEOUT id=<id> event=(timeout=<name> serviceId=0a2c))".
class ServiceTimeoutMessage : public DiagnosisMessage {
public:
    explicit ServiceTimeoutMessage(const zd::ServiceTimeoutEvent& event)
        : DiagnosisMessage(MessageTypeDiagnosis::SERVICE_TIMEOUT), event_(event) {}
    const zd::ServiceTimeoutEvent& getTimeoutEvent() const { return event_; }
    void print(zd::log::LogStream& stream) const override;

private:
    zd::ServiceTimeoutEvent event_;
};

/// Prints the identifiers in decimal:
/// "Message(type=SERVICE_ERROR id=<id> event=(status=<name> serviceId=<n> methodId=<n>))".
class ServiceErrorMessage : public DiagnosisMessage {
public:
    explicit ServiceErrorMessage(const zd::ServiceErrorEvent& event)
        : DiagnosisMessage(MessageTypeDiagnosis::SERVICE_ERROR), event_(event) {}
    const zd::ServiceErrorEvent& getServiceErrorEvent() const { return event_; }
    void print(zd::log::LogStream& stream) const override;

private:
    zd::ServiceErrorEvent event_;
};

/// As the error message, with the plausibility names.
class ServiceImplausibleMessage : public DiagnosisMessage {
public:
    explicit ServiceImplausibleMessage(const zd::ServiceImplausibleEvent& event)
        : DiagnosisMessage(MessageTypeDiagnosis::SERVICE_IMPLAUSIBLE), event_(event) {}
    const zd::ServiceImplausibleEvent& getServiceImplausibleEvent() const { return event_; }
    void print(zd::log::LogStream& stream) const override;

private:
    zd::ServiceImplausibleEvent event_;
};

}  // namespace diag
}  // namespace hora
