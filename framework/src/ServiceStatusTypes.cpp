/*
 * Turns the three service status enums into their enumerator names for logs; a value matching none
 * of the four cases of its enum is written as its decimal number.
 */
#include "zd/ServiceStatusTypes.h"

namespace zd {

std::string toString(ServiceTimeout value) {
    switch (value) {
        case ServiceTimeout::NO_INFORMATION: return "NO_INFORMATION";
        case ServiceTimeout::INITIAL_SERVICE_TIMEOUT: return "INITIAL_SERVICE_TIMEOUT";
        case ServiceTimeout::GENERAL_SERVICE_TIMEOUT: return "GENERAL_SERVICE_TIMEOUT";
        case ServiceTimeout::SERVICE_AVAILABLE: return "SERVICE_AVAILABLE";
    }
    return std::to_string(static_cast<unsigned int>(value));
}

std::string toString(ServiceErrorStatus value) {
    switch (value) {
        case ServiceErrorStatus::INITIAL_NO_INFORMATION: return "INITIAL_NO_INFORMATION";
        case ServiceErrorStatus::NO_INFORMATION: return "NO_INFORMATION";
        case ServiceErrorStatus::ERROR: return "ERROR";
        case ServiceErrorStatus::NO_ERROR: return "NO_ERROR";
    }
    return std::to_string(static_cast<unsigned int>(value));
}

std::string toString(ServiceImplausibleStatus value) {
    switch (value) {
        case ServiceImplausibleStatus::INITIAL_NO_INFORMATION: return "INITIAL_NO_INFORMATION";
        case ServiceImplausibleStatus::NO_INFORMATION: return "NO_INFORMATION";
        case ServiceImplausibleStatus::IMPLAUSIBLE: return "IMPLAUSIBLE";
        case ServiceImplausibleStatus::NOT_IMPLAUSIBLE: return "NOT_IMPLAUSIBLE";
    }
    return std::to_string(static_cast<unsigned int>(value));
}

}  // namespace zd
