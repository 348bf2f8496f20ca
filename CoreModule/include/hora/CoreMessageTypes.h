#pragma once

#include <cstdint>

#include "zd/log/LogStream.h"

namespace hora {

/// Type byte of the core's queue messages.
enum class MessageTypeCore : uint8_t {
    UNKNOWN = 0,
    STOP = 1,
    PROVIDE_NUBO_SERVICE = 2,
    HEALTH = 3,
    SERVICE_DATA_SENT_EVENT = 4,
    SERVICE_DATA_RECEIVED_EVENT = 5,
    SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT = 6,
    /// Printed as its number: it has no name in the log.
    SERVICE_DATA_PUBLISH_EVENT = 7,
};

/// Which piece of service data a message concerns.
enum class HORAServiceResource : uint16_t {
    UNKNOWN = 0,
    TIMES = 1,
    STANDBY_TIME = 2,
    CUSTOMER_OFFSET = 3,
    NEXT_DSTCHANGE = 4,
    TS_AT_REQUEST = 5,
    TS_AT_RESPONSE = 6,
    TIMEZONE_INFORMATION = 7,
    VAT_AT_REQUEST = 8,
    VAT_AT_RESPONSE = 9,
    CERTIFICATE = 10,
};

/// What a publish event asks the core to publish.
enum class OutputObjectType : uint32_t {
    TIMES = 0,
    TIME_SETTINGS = 1,
    FACTORY_RESET = 2,
};

/// Type byte of the messages the core's output interfaces queue at the output modules.
enum class MessageTypeServiceTimeOutput : uint8_t {
    UNKNOWN = 0,
    STOP = 1,
    PUBLISH_TIMES = 2,
    PUBLISH_TIME_SETTINGS = 3,
    PUBLISH_FACTORY_RESET = 4,
};

/// Names for message prints; nullptr when a value has no name.
const char* messageTypeName(MessageTypeCore type);
const char* messageTypeName(MessageTypeServiceTimeOutput type);

/// The resource's name, or its number when it has none.
zd::log::LogStream& operator<<(zd::log::LogStream& stream, HORAServiceResource resource);

}  // namespace hora
