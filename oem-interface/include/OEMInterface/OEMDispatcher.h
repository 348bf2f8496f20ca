#pragma once
// The NuBo library's door to an OEM host.

#include <cstdint>
#include <map>
#include <vector>

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include "OEMInterface/IOEMDispatcher.h"
#include "OEMInterface/OEMDispatcherAsyncCallDefinitions.h"
#include "OEMInterface/OEMDispatcherSyncCallDefinitions.h"
#include "OEMInterface/Payloads.h"

namespace OEMInterface {

/// Keeps the host's callbacks (one list per kind, in registration order;
/// no null and no duplicate of context and callback), makes the library's
/// calls to them (synchronous calls, log texts on the log thread) and owns
/// one event per kind of host event, which the bindings attach to. A host
/// raises an event with `notify` on the matching member.
///
/// One dispatcher exists per process, held in the root service locator.
/// Its owner erases it there and calls `shutdown` before process exit.
class OEMDispatcher : public OEMDispatcherAsyncCallDefinitions,
                      public FunctorOEMCallbackCaller,
                      public OEMDispatcherSyncCallDefinitions {
public:
    /// Starts the log thread.
    OEMDispatcher();
    /// `shutdown` when not done yet.
    ~OEMDispatcher() override;

    OEMDispatcher(const OEMDispatcher&) = delete;
    OEMDispatcher& operator=(const OEMDispatcher&) = delete;

    /// 0 when registered (or already), 2 when refused (null context or
    /// callback).
    std::int32_t registerCallback(CallbackID_t id, const void* context, const void* callback);
    /// 0 when removed; 2 when refused or not registered.
    std::int32_t unregisterCallback(CallbackID_t id, const void* context, const void* callback);
    void clearCallbacks();
    std::vector<CallbackEntry<const void*>> getCallbacks(CallbackID_t id) override;
    /// Reports an entry of the asynchronous-request kind met on a
    /// synchronous path.
    void visitCall(const CallbackEntry<const void*>& entry) override;

    /// Tells every binding that the dispatcher goes (they detach), then
    /// stops the log thread and waits for it; texts still queued are
    /// dropped. Idempotent; call it from the thread that owns the
    /// dispatcher, before the object is released.
    void shutdown();

    Poco::BasicEvent<AsyncResponsePayload<void>> asyncResponseEvent;
    Poco::BasicEvent<NVMChangePayload> nvmChangeEvent;
    Poco::BasicEvent<NVMResultPayload> nvmResultEvent;
    Poco::BasicEvent<ReceiveEventPayload<void>> receiveEvent;
    Poco::BasicEvent<IPCReceiveMessagePayload> ipcReceiveMessageEvent;
    Poco::BasicEvent<IPCStatusPayload> ipcStatusEvent;
    /// Notified once, with the dispatcher, when it shuts down.
    Poco::BasicEvent<OEMDispatcher*> destroyedEvent;

private:
    Poco::FastMutex m_registryMutex;
    std::map<CallbackID_t, std::vector<CallbackEntry<const void*>>> m_registry;
    bool m_shutDown;
};

}  // namespace OEMInterface
