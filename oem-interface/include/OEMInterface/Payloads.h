#pragma once
// Records of the events the OEM host raises through the dispatcher.

#include <cstdint>

#include "OEMInterface/OEMTypes.h"

/// The host's record of an IP adapter: its address as NUL-terminated text.
struct NuBo_Ifc_IPAdapter_t {
    const char* address;
};

// Records whose layout belongs to the host; passed through unread.
struct NuBo_Ifc_EarlyShutdownWarning_t;
struct NuBo_Ifc_ServiceDiscoveryInterface_t;
struct NuBo_Ifc_NetworkMode_t;

namespace OEMInterface {

/// A received host event in its raw form: event id and the host's record.
template <class T>
struct ReceiveEventPayload {
    std::int32_t eventId;
    const T* data;
};

template <>
struct ReceiveEventPayload<void> {
    std::int32_t eventId;
    const void* data;
};

/// An event of one id with its record typed; built from the raw form by
/// copying the id and the pointer, never what it points to.
template <class Record>
struct TypedEventPayload {
    std::int32_t eventId;
    const Record* data;

    void assignFrom(const ReceiveEventPayload<void>& raw) {
        eventId = raw.eventId;
        data = static_cast<const Record*>(raw.data);
    }
};

struct EarlyShutdownWarningPayload : TypedEventPayload<NuBo_Ifc_EarlyShutdownWarning_t> {};
struct AddIPAdapterPayload : TypedEventPayload<NuBo_Ifc_IPAdapter_t> {};
struct RemoveIPAdapterPayload : TypedEventPayload<NuBo_Ifc_IPAdapter_t> {};
struct AddServiceDiscoveryInterfacePayload : TypedEventPayload<NuBo_Ifc_ServiceDiscoveryInterface_t> {};
struct RemoveServiceDiscoveryInterfacePayload : TypedEventPayload<NuBo_Ifc_ServiceDiscoveryInterface_t> {};
struct NetworkModePayload : TypedEventPayload<NuBo_Ifc_NetworkMode_t> {};

// The fields of these records belong to the host; this layer passes them on.
struct NVMResultPayload {
    _tag_nvm_cmd command;
    _tag_NuBo_nvm_results result;
};

struct NVMChangePayload {
    std::uint32_t address;
    std::uint32_t length;
};

struct IPCReceiveMessagePayload {
    std::uint32_t channel;
    const unsigned char* data;
    std::uint32_t length;
};

struct IPCStatusPayload {
    std::uint32_t channel;
    _tag_nubo_ipc_results status;
};

/// The host's answer to an asynchronous request, naming the request's id.
template <class T>
struct AsyncResponsePayload;

template <>
struct AsyncResponsePayload<void> {
    std::int32_t kind;
    std::uint32_t requestId;
    const void* data;
    std::uint8_t flags;
};

/// The answer to the vehicle identification request (type 3003).
struct SystemRequest_GetVINPayload {
    std::int32_t kind;
    std::uint32_t requestId;
    const void* data;
    std::uint8_t flags;
};

}  // namespace OEMInterface
