#pragma once
// Binding of application delegates to the host's asynchronous events.

#include <Poco/AbstractDelegate.h>
#include <Poco/AutoPtr.h>

#include "OEMInterface/BindContext.h"
#include "OEMInterface/Payloads.h"
#include "OEMInterface/RequestResponseBinding.h"

namespace OEMInterface {

class OEMDispatcher;

/// Each `bindResponse` clones the delegate into a new binding and returns
/// its handle: the delegate is called with the sender null whenever the
/// host raises the matching event, for as long as the handle is held.
/// Dropping the last reference unbinds it.
class OEMDispatcherAsyncCallDefinitions {
public:
    explicit OEMDispatcherAsyncCallDefinitions(OEMDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    virtual ~OEMDispatcherAsyncCallDefinitions() = default;

    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<EarlyShutdownWarningPayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<AddIPAdapterPayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<RemoveIPAdapterPayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(
        const Poco::AbstractDelegate<AddServiceDiscoveryInterfacePayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(
        const Poco::AbstractDelegate<RemoveServiceDiscoveryInterfacePayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<NetworkModePayload>& d) const;
    /// Every raw host event, whatever its id.
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<ReceiveEventPayload<void>>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<NVMResultPayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<NVMChangePayload>& d) const;
    Poco::AutoPtr<BindContext> bindResponse(const Poco::AbstractDelegate<IPCReceiveMessagePayload>& d) const;

    /// The vehicle identification request (type 3003).
    AsyncCallContext<void>::Ptr withAsyncResponse(const Poco::AbstractDelegate<SystemRequest_GetVINPayload>& d) const;
    /// Any asynchronous request; the answer is delivered unchanged.
    AsyncCallContext<const void*>::Ptr withAsyncResponse(
        const Poco::AbstractDelegate<AsyncResponsePayload<void>>& d) const;

private:
    OEMDispatcher* m_dispatcher;
};

}  // namespace OEMInterface
