/*
 * Gives each diagnosis message type a fixed name for logs. A value that matches no enumerator
 * falls out of the switch and yields nullptr, which callers must handle before streaming it.
 */
#include "hora/MessageTypeDiagnosis.h"

namespace hora {

const char* messageTypeName(MessageTypeDiagnosis type) {
    switch (type) {
        case MessageTypeDiagnosis::UNKNOWN: return "UNKNOWN";
        case MessageTypeDiagnosis::STOP: return "STOP";
        case MessageTypeDiagnosis::WARN_ID_TRIGGER_ROUTINE: return "WARN_ID_TRIGGER_ROUTINE";
        case MessageTypeDiagnosis::SERVICE_TIMEOUT: return "SERVICE_TIMEOUT";
        case MessageTypeDiagnosis::SERVICE_IMPLAUSIBLE: return "SERVICE_IMPLAUSIBLE";
        case MessageTypeDiagnosis::SERVICE_ERROR: return "SERVICE_ERROR";
        case MessageTypeDiagnosis::CODED_ASSEMBLY_CHANGED: return "CODED_ASSEMBLY_CHANGED";
    }
    return nullptr;
}

}  // namespace hora
