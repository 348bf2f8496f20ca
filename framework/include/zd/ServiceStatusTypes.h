#pragma once
// The states a service client reports about its service: availability, the
// result of a method and the plausibility of received data.

#include <cstdint>
#include <ostream>
#include <string>

namespace zd {

/// Availability of a consumed service.
enum class ServiceTimeout : std::uint8_t {
    NO_INFORMATION = 0,
    INITIAL_SERVICE_TIMEOUT = 1,  ///< never found within the initial time-out
    GENERAL_SERVICE_TIMEOUT = 2,  ///< disappeared and not back within the general time-out
    SERVICE_AVAILABLE = 3,
};

/// Result of a method or field operation.
enum class ServiceErrorStatus : std::uint8_t {
    INITIAL_NO_INFORMATION = 0,
    NO_INFORMATION = 1,
    ERROR = 2,
    NO_ERROR = 3,
};

/// Plausibility of received data.
enum class ServiceImplausibleStatus : std::uint8_t {
    INITIAL_NO_INFORMATION = 0,
    NO_INFORMATION = 1,
    IMPLAUSIBLE = 2,
    NOT_IMPLAUSIBLE = 3,
};

/// A method or field operation of a service; each client defines its values.
using ServiceMethodId = std::uint16_t;

/// The value's name, or its number when it has none.
std::string toString(ServiceTimeout value);
std::string toString(ServiceErrorStatus value);
std::string toString(ServiceImplausibleStatus value);

inline std::ostream& operator<<(std::ostream& out, ServiceTimeout value) { return out << toString(value); }
inline std::ostream& operator<<(std::ostream& out, ServiceErrorStatus value) { return out << toString(value); }
inline std::ostream& operator<<(std::ostream& out, ServiceImplausibleStatus value) { return out << toString(value); }

}  // namespace zd
