/*
 * Forwards the library's calls to the C callbacks the host has registered. Each call takes a copy
 * of the entries under its callback id, visits every entry and then calls it, cast to the matching
 * function type, with the context it was registered with. Requests and events are timed and the
 * time is logged. Calls with a result report success if any callback succeeds. Log text is queued
 * to a handler on a separate log thread, which starts in the constructor and is stopped and joined
 * by `shutdownMessageHandler`.
 */
#include "OEMInterface/OEMDispatcherSyncCallDefinitions.h"

#include <string>
#include <utility>
#include <vector>

#include <Poco/Clock.h>

#include "OEMInterface/ScopedLogger.h"

namespace OEMInterface {
namespace {

using SyncRequestCallback = void (*)(const void*, unsigned int, const void*, void*);
using SendEventCallback = void (*)(const void*, std::int32_t, const void*);
using NVMCommandCallback = _tag_NuBo_nvm_results (*)(const void*, _tag_nvm_cmd, unsigned int, unsigned int,
                                                     unsigned int, unsigned char*);
using IPCAcquireCallback = _tag_nubo_ipc_results (*)(const void*, unsigned int, unsigned char**);
using IPCSendCallback = _tag_nubo_ipc_results (*)(const void*, unsigned int, unsigned int, unsigned int,
                                                  const unsigned char*);
using LogEventCallback = void (*)(const void*, const char*, const char*, const char*, unsigned short);
using LogBinaryCallback = void (*)(const void*, unsigned int, _tag_nubo_log_levels, const unsigned char*,
                                   unsigned int);

}  // namespace

// The log thread runs from construction, so messages can be queued until `shutdownMessageHandler`.
OEMDispatcherSyncCallDefinitions::OEMDispatcherSyncCallDefinitions() { m_logHandler.start(m_logThread); }

OEMDispatcherSyncCallDefinitions::~OEMDispatcherSyncCallDefinitions() { shutdownMessageHandler(); }

void OEMDispatcherSyncCallDefinitions::shutdownMessageHandler() {
    m_logHandler.shutdown();
    // The flag lets `shutdownMessageHandler` run again, from the dispatcher's `shutdown` and from
    // this destructor, without joining the thread twice.
    if (!m_logThreadJoined) {
        m_logThread.join();
        m_logThreadJoined = true;
    }
}

void OEMDispatcherSyncCallDefinitions::callLogMessage(_tag_nubo_log_levels level, const char* text) {
    // Null text and text logged after the handler has stopped are dropped.
    if (text == nullptr || !m_logHandler.isRunning()) return;
    std::vector<CallbackEntry<const void*>> callbacks = getCallbacks(CALLBACK_ID_LOG_MESSAGE);
    // A message for no callback would reach nobody: it is not queued, which
    // spares every record a hand-over to the log thread while the host has
    // registered no log callback.
    if (callbacks.empty()) return;
    // The message owns the copied callback list, so the log thread calls the callbacks registered
    // when the text was written, even if they are unregistered before it runs.
    m_logHandler.enqueueMessage(new OEMLogMsg(text, level, std::move(callbacks)));
}

void OEMDispatcherSyncCallDefinitions::trace(const char* text) {
    // Goes through `callLogMessage`, so a trace costs a registry lookup but no queueing while no
    // log callback is registered.
    Scoped_logger<OEMDispatcherSyncCallDefinitions>(NUBO_LOG_TRACE, this) << "Trace: " << text << std::endl;
}

void OEMDispatcherSyncCallDefinitions::timing(const char* name, const std::string& text, long long microseconds) {
    // `Poco::Clock::elapsed` yields microseconds, so 1500 is logged as "dt: 1.5 ms".
    Scoped_logger<OEMDispatcherSyncCallDefinitions>(NUBO_LOG_INFO, this)
        << "Info: " << name << " - " << text << " - dt: " << static_cast<float>(microseconds) / 1000.0f << " ms"
        << std::endl;
}

template <class F, class Invoke>
void OEMDispatcherSyncCallDefinitions::forEachCallback(CallbackID_t kind, Invoke invoke) {
    // `getCallbacks` returns a copy, so a callback that registers or unregisters during the loop
    // does not disturb it. Callbacks run in registration order, since registration appends and
    // unregistering keeps the order.
    for (const auto& entry : getCallbacks(kind)) {
        // Each entry is visited right before its callback is called.
        visitCall(entry);
        // `F` must be the function type the host registered under `kind`, because the stored
        // pointer is used as that type.
        invoke(typedEntry<F>(entry).getCallback(), entry.getContext());
    }
}

template <class Call>
void OEMDispatcherSyncCallDefinitions::timed(const char* name, const std::string& text, Call call) {
    const Poco::Clock start;
    call();
    timing(name, text, start.elapsed());
}

void OEMDispatcherSyncCallDefinitions::callSyncRequest(unsigned int type, const void* request, void* response) {
    // The text is built once and shared by every callback's timing line.
    const std::string text = "OEM callSyncRequest callback for type " + std::to_string(type);
    forEachCallback<SyncRequestCallback>(CALLBACK_ID_SYNC_REQUEST, [&](SyncRequestCallback cb, const void* ctx) {
        // Every callback gets the same request and response pointers, so a later callback sees and
        // may overwrite what an earlier one wrote.
        timed("callSyncRequest", text, [&] { cb(ctx, type, request, response); });
    });
}

void OEMDispatcherSyncCallDefinitions::callTypedRequest(unsigned int type, const char* traceText,
                                                        const void* request, void* response) {
    trace(traceText);
    callSyncRequest(type, request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetPSKIdentityHint(NuBo_Ifc_IdentityHint_t* response) {
    // Request types without input pass a null request.
    callTypedRequest(2000, "Calling sync OEM callback 'GetPSKIdentityHint'.", nullptr, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetPSKClientIdentity(
    NuBo_Ifc_ClientIdentity_RequestByClient_t* response) {
    callTypedRequest(2001, "Calling sync OEM callback 'GetPSKClientIdentity'.", nullptr, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetPSKByClientIdentity(const NuBo_Ifc_ClientIdentity_t* request,
                                                                             NuBo_Ifc_PSKData_t* response) {
    callTypedRequest(2002, "Calling sync OEM callback 'GetPSKByClientIdentity'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetClientType(const NuBo_Ifc_PortTuple_t* request,
                                                                    NuBo_Ifc_ClientData_t* response) {
    callTypedRequest(2003, "Calling sync OEM callback 'GetClientData'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetClientContext(const NuBo_Ifc_PortTuple_t* request,
                                                                       NuBo_Ifc_ClientContext_t* response) {
    callTypedRequest(2004, "Calling sync OEM callback 'GetClientContext'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestGetClientDeviceIdentification(
    const NuBo_Ifc_PortTuple_t* request, NuBo_Ifc_ClientDeviceIdent_t* response) {
    callTypedRequest(2005, "Calling sync OEM callback 'GetExternalClientDeviceIdentification'.", request, response);
}

// The non-const byte pointer reaches the callback as `const void*`.
void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_GetRandomBytes(unsigned char* request,
                                                                                   NuBo_Ifc_RandomBytes_t* response) {
    callTypedRequest(3000, "Calling sync OEM callback 'SystemRequest_GetRandomBytes'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_GetSystemUptime(
    NuBo_Ifc_SystemUptime_t* response) {
    callTypedRequest(3001, "Calling sync OEM callback 'SystemRequest_GetSystemUptime'.", nullptr, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_GetVehicleTime(
    NuBo_Ifc_SystemVehicleTime_t* response) {
    callTypedRequest(3002, "Calling sync OEM callback 'SystemRequest_GetVehicleTime'.", nullptr, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_ReadFile(const NuBo_Ifc_Filetype_t* request,
                                                                            NuBo_Ifc_File_t* response) {
    callTypedRequest(3004, "Calling sync OEM callback 'SystemRequest_ReadFile'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_WriteFile(const NuBo_Ifc_File_t* request,
                                                                             NuBo_Ifc_Filestate_t* response) {
    callTypedRequest(3005, "Calling sync OEM callback 'SystemRequest_WriteFile'.", request, response);
}

void OEMDispatcherSyncCallDefinitions::callSyncRequestSystemRequest_GetExternalIP(NuBo_Ifc_IPAddress_t* response) {
    callTypedRequest(3006, "Calling sync OEM callback 'SystemRequest_GetExternalIP'.", nullptr, response);
}

void OEMDispatcherSyncCallDefinitions::callSendEvent(SendEventType_t type, const void* data) {
    const std::string text = "OEM callSendEvent callback for eventType " + std::to_string(type);
    forEachCallback<SendEventCallback>(CALLBACK_ID_SEND_EVENT, [&](SendEventCallback cb, const void* ctx) {
        timed("callSendEvent", text, [&] { cb(ctx, type, data); });
    });
}

void OEMDispatcherSyncCallDefinitions::callSendEventReadyForReceivingEvents() {
    trace("Calling sync OEM callback 'EventReadyForReceivingEvents'.");
    // This event carries no data, so callbacks get a null pointer.
    callSendEvent(SEND_EVENT_READY_FOR_RECEIVING_EVENTS, nullptr);
}

void OEMDispatcherSyncCallDefinitions::callSendEventServiceRunningState(const NuBo_Ifc_ServiceRunningState_t& state) {
    trace("Calling sync OEM callback 'EventServiceRunningState'.");
    // Callbacks get the address of the caller's object, which is only known to live for the
    // duration of this call.
    callSendEvent(SEND_EVENT_SERVICE_RUNNING_STATE, &state);
}

void OEMDispatcherSyncCallDefinitions::callSendEventPerformanceMarkerEvent(
    const NuBo_Ifc_PerformanceMarkerEvent_t& marker) {
    trace("Calling sync OEM callback 'PerformanceMarkerEvent'.");
    callSendEvent(SEND_EVENT_PERFORMANCE_MARKER, &marker);
}

_tag_NuBo_nvm_results OEMDispatcherSyncCallDefinitions::callNVMCommand(_tag_nvm_cmd command, unsigned int a,
                                                                       unsigned int b, unsigned int c,
                                                                       unsigned char* data) {
    trace("Calling sync OEM callback 'NVMCommand'.");
    // Starting from failure means that with no registered callback the result is
    // `NUBO_NVM_FAILED`. For example, callbacks returning failed and then OK give OK, and a later
    // failure does not undo it.
    _tag_NuBo_nvm_results result = NUBO_NVM_FAILED;
    forEachCallback<NVMCommandCallback>(CALLBACK_ID_NVM_COMMAND, [&](NVMCommandCallback cb, const void* ctx) {
        timed("callNVMCommand", "OEM callNVMCommand callback", [&] {
            // Every callback still runs after the first success, each with the same data buffer.
            if (cb(ctx, command, a, b, c, data) == NUBO_NVM_OK) result = NUBO_NVM_OK;
        });
    });
    return result;
}

_tag_nubo_ipc_results OEMDispatcherSyncCallDefinitions::callIPCAcquireMessageBuffer(unsigned int a,
                                                                                    unsigned char** buffer) {
    trace("Calling sync OEM callback 'IPCAcquireMessageBuffer'.");
    // Unlike NVM commands, IPC calls are not timed. Each callback gets the same `buffer`, so if
    // several write it, the last write remains.
    _tag_nubo_ipc_results result = NUBO_IPC_FAILED;
    forEachCallback<IPCAcquireCallback>(CALLBACK_ID_IPC_ACQUIRE_MESSAGE_BUFFER,
                                        [&](IPCAcquireCallback cb, const void* ctx) {
                                            if (cb(ctx, a, buffer) == NUBO_IPC_OK) result = NUBO_IPC_OK;
                                        });
    return result;
}

_tag_nubo_ipc_results OEMDispatcherSyncCallDefinitions::callIPCSendMessage(unsigned int a, unsigned int b,
                                                                           unsigned int c, const unsigned char* data) {
    trace("Calling sync OEM callback 'IPCSendMessage'.");
    _tag_nubo_ipc_results result = NUBO_IPC_FAILED;
    forEachCallback<IPCSendCallback>(CALLBACK_ID_IPC_SEND_MESSAGE, [&](IPCSendCallback cb, const void* ctx) {
        // As with the other IPC call, success is reported when at least one callback returns
        // `NUBO_IPC_OK`.
        if (cb(ctx, a, b, c, data) == NUBO_IPC_OK) result = NUBO_IPC_OK;
    });
    return result;
}

void OEMDispatcherSyncCallDefinitions::callLogEvent(const char* a, const char* b, const char* c,
                                                    unsigned short value) {
    trace("Calling sync OEM callback 'LogEvent'.");
    // Log events return nothing, so every callback is called and no result is gathered.
    forEachCallback<LogEventCallback>(CALLBACK_ID_LOG_EVENT,
                                      [&](LogEventCallback cb, const void* ctx) { cb(ctx, a, b, c, value); });
}

void OEMDispatcherSyncCallDefinitions::callLogBinary(_tag_nubo_log_levels level, const unsigned char* data,
                                                     unsigned int length) {
    trace("Calling sync OEM callback 'LogBinary'.");
    forEachCallback<LogBinaryCallback>(CALLBACK_ID_LOG_BINARY, [&](LogBinaryCallback cb, const void* ctx) {
        cb(ctx, 0u, level, data, length);
    });
}

}  // namespace OEMInterface
