#pragma once
// The library's synchronous calls into the OEM host.

#include <Poco/Thread.h>

#include "OEMInterface/IOEMDispatcher.h"
#include "OEMInterface/OEMLogMessageHandler.h"

namespace OEMInterface {

/// Every call runs on the caller's thread and calls each callback of its
/// kind in registration order, on a copy of the list taken under the
/// registry's lock; no lock is held while a callback runs, so callbacks may
/// be entered by several threads at once. With no callback, a request's
/// response is left as the caller prepared it and the NVM and IPC calls
/// give 1. Trace and timing texts are queued for the host's log callbacks.
class OEMDispatcherSyncCallDefinitions : protected IOEMDispatcher, public IVisitor {
public:
    /// Starts the log thread.
    OEMDispatcherSyncCallDefinitions();
    ~OEMDispatcherSyncCallDefinitions() override;

    void callSyncRequest(unsigned int type, const void* request, void* response);
    void callSyncRequestGetPSKIdentityHint(NuBo_Ifc_IdentityHint_t* response);
    void callSyncRequestGetPSKClientIdentity(NuBo_Ifc_ClientIdentity_RequestByClient_t* response);
    void callSyncRequestGetPSKByClientIdentity(const NuBo_Ifc_ClientIdentity_t* request, NuBo_Ifc_PSKData_t* response);
    void callSyncRequestGetClientType(const NuBo_Ifc_PortTuple_t* request, NuBo_Ifc_ClientData_t* response);
    void callSyncRequestGetClientContext(const NuBo_Ifc_PortTuple_t* request, NuBo_Ifc_ClientContext_t* response);
    void callSyncRequestGetClientDeviceIdentification(const NuBo_Ifc_PortTuple_t* request,
                                                      NuBo_Ifc_ClientDeviceIdent_t* response);
    void callSyncRequestSystemRequest_GetRandomBytes(unsigned char* request, NuBo_Ifc_RandomBytes_t* response);
    void callSyncRequestSystemRequest_GetSystemUptime(NuBo_Ifc_SystemUptime_t* response);
    void callSyncRequestSystemRequest_GetVehicleTime(NuBo_Ifc_SystemVehicleTime_t* response);
    void callSyncRequestSystemRequest_ReadFile(const NuBo_Ifc_Filetype_t* request, NuBo_Ifc_File_t* response);
    void callSyncRequestSystemRequest_WriteFile(const NuBo_Ifc_File_t* request, NuBo_Ifc_Filestate_t* response);
    void callSyncRequestSystemRequest_GetExternalIP(NuBo_Ifc_IPAddress_t* response);

    void callSendEvent(SendEventType_t type, const void* data);
    void callSendEventReadyForReceivingEvents();
    void callSendEventServiceRunningState(const NuBo_Ifc_ServiceRunningState_t& state);
    void callSendEventPerformanceMarkerEvent(const NuBo_Ifc_PerformanceMarkerEvent_t& marker);

    /// 0 when at least one callback returned 0, else 1.
    _tag_NuBo_nvm_results callNVMCommand(_tag_nvm_cmd command, unsigned int a, unsigned int b, unsigned int c,
                                         unsigned char* data);
    _tag_nubo_ipc_results callIPCAcquireMessageBuffer(unsigned int a, unsigned char** buffer);
    _tag_nubo_ipc_results callIPCSendMessage(unsigned int a, unsigned int b, unsigned int c,
                                             const unsigned char* data);
    void callLogEvent(const char* a, const char* b, const char* c, unsigned short value);
    void callLogBinary(_tag_nubo_log_levels level, const unsigned char* data, unsigned int length);

    /// Queues `text` (a copy) for the log callbacks registered now and
    /// returns at once. A null text is dropped.
    void callLogMessage(_tag_nubo_log_levels level, const char* text);
    /// Stops the log thread and waits for it; idempotent.
    void shutdownMessageHandler();

private:
    /// Visits each entry of `kind`, then calls `invoke(callback, context)`
    /// with the callback typed as `F`.
    template <class F, class Invoke>
    void forEachCallback(CallbackID_t kind, Invoke invoke);
    /// Runs `call` and writes its timing record.
    template <class Call>
    void timed(const char* name, const std::string& text, Call call);
    void trace(const char* text);
    void timing(const char* name, const std::string& text, long long microseconds);
    void callTypedRequest(unsigned int type, const char* traceText, const void* request, void* response);

    OEMLogMessageHandler m_logHandler;
    Poco::Thread m_logThread;
    bool m_logThreadJoined = false;
};

}  // namespace OEMInterface
