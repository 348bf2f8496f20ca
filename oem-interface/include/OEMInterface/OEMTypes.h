#pragma once
// Types of the OEM host's C interface: callback kinds, levels, results and
// the records that the library's synchronous requests pass to the host.

#include <cstdint>

/// Level of a log text handed to the host.
enum _tag_nubo_log_levels : std::uint32_t {
    NUBO_LOG_TRACE = 32,
    NUBO_LOG_DEBUG = 64,
    NUBO_LOG_NOTICE = 96,
    NUBO_LOG_INFO = 128,
    NUBO_LOG_WARNING = 160,
    NUBO_LOG_ERROR = 192,
    NUBO_LOG_FATAL = 224,
};

/// Results of the host's IPC and NVM callbacks: 0 is success, every other
/// value is passed on as a failure (1).
enum _tag_nubo_ipc_results : std::int32_t { NUBO_IPC_OK = 0, NUBO_IPC_FAILED = 1 };
enum _tag_NuBo_nvm_results : std::int32_t { NUBO_NVM_OK = 0, NUBO_NVM_FAILED = 1 };

/// An NVM command; its values belong to the host and are passed through.
enum _tag_nvm_cmd : std::int32_t {};

/// The kind under which a host callback is registered. The registry accepts
/// any 32-bit value.
enum CallbackID_t : std::int32_t {
    CALLBACK_ID_NONE = -1,
    CALLBACK_ID_IPC_ACQUIRE_MESSAGE_BUFFER = 0,
    CALLBACK_ID_IPC_SEND_MESSAGE = 1,
    CALLBACK_ID_LOG_MESSAGE = 2,
    CALLBACK_ID_LOG_BINARY = 3,
    CALLBACK_ID_LOG_EVENT = 4,
    CALLBACK_ID_NVM_COMMAND = 5,
    CALLBACK_ID_SYNC_REQUEST = 6,
    CALLBACK_ID_ASYNC_REQUEST = 7,
    CALLBACK_ID_SEND_EVENT = 8,
    CALLBACK_ID_NVM_RESULT = 9,
    CALLBACK_ID_NVM_CHANGE = 10,
};

/// Type of an event sent to the host.
enum SendEventType_t : std::int32_t {
    SEND_EVENT_READY_FOR_RECEIVING_EVENTS = 1000,
    SEND_EVENT_SERVICE_RUNNING_STATE = 1001,
    SEND_EVENT_PERFORMANCE_MARKER = 1002,
};

/// Identifies a client connection: the accepting server socket's port, the
/// client's port and the client's address as NUL-terminated text.
struct NuBo_Ifc_PortTuple_t {
    std::uint16_t serverPort;
    std::uint16_t clientPort;
    const char* clientAddress;
};

/// Kind of a client (0 unknown, 1 internal, 2 internal superuser, 3 proxy
/// app, 4 container app, 5 system external) and its number.
struct NuBo_Ifc_ClientData_t {
    std::uint32_t clientKind;
    std::uint32_t clientNumber;
};

/// A buffer of `capacity` bytes into which the host writes a NUL-terminated
/// device identification.
struct NuBo_Ifc_ClientDeviceIdent_t {
    std::uint32_t capacity;
    char* buffer;
};

// Records whose layout belongs to the host; the library passes them through.
struct NuBo_Ifc_IdentityHint_t;
struct NuBo_Ifc_ClientIdentity_RequestByClient_t;
struct NuBo_Ifc_ClientIdentity_t;
struct NuBo_Ifc_PSKData_t;
struct NuBo_Ifc_ClientContext_t;
struct NuBo_Ifc_RandomBytes_t;
struct NuBo_Ifc_SystemUptime_t;
struct NuBo_Ifc_SystemVehicleTime_t;
struct NuBo_Ifc_Filetype_t;
struct NuBo_Ifc_File_t;
struct NuBo_Ifc_Filestate_t;
struct NuBo_Ifc_IPAddress_t;
struct NuBo_Ifc_ServiceRunningState_t;
struct NuBo_Ifc_PerformanceMarkerEvent_t;
