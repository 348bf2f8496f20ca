/*
 * Maps each response payload type to a binding on the dispatcher. Some types arrive as raw host
 * events filtered by a fixed event id. The raw-payload type takes every raw event unfiltered, and
 * the NVM and IPC types listen on dispatcher events of their own. `withAsyncResponse` builds
 * request-response bindings for a given request type. Each such binding takes its request id from
 * the atomic counter here, which stays distinct across threads.
 */
#include "OEMInterface/OEMDispatcherAsyncCallDefinitions.h"

#include <atomic>

#include "EventBindingImpl.h"

namespace OEMInterface {
namespace {

std::atomic<std::uint32_t> g_nextRequestId{0};

Poco::Optional<int> eventId(int id) { return Poco::Optional<int>(id); }

}  // namespace

// `fetch_add` returns the value before the increment: 0 on the first call, then 1, 2 and so on.
// Unsigned arithmetic wraps to 0 after 0xFFFFFFFF.
std::uint32_t nextAsyncRequestId() { return g_nextRequestId.fetch_add(1); }

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<EarlyShutdownWarningPayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(500));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<AddIPAdapterPayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(501));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<RemoveIPAdapterPayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(502));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<AddServiceDiscoveryInterfacePayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(504));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<RemoveServiceDiscoveryInterfacePayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(505));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<NetworkModePayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, eventId(506));
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<ReceiveEventPayload<void>>& d) const {
    // No event id is given, so this binding receives every raw host event.
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, Poco::Optional<int>());
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<NVMResultPayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NVM_RESULT, d, Poco::Optional<int>());
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<NVMChangePayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NVM_CHANGE, d, Poco::Optional<int>());
}

Poco::AutoPtr<BindContext> OEMDispatcherAsyncCallDefinitions::bindResponse(
    const Poco::AbstractDelegate<IPCReceiveMessagePayload>& d) const {
    return BindingFactory::makeBinding(m_dispatcher, CALLBACK_ID_NONE, d, Poco::Optional<int>());
}

AsyncCallContext<void>::Ptr OEMDispatcherAsyncCallDefinitions::withAsyncResponse(
    const Poco::AbstractDelegate<SystemRequest_GetVINPayload>& d) const {
    return BindingFactory::makeAsyncResponseBinding<void, SystemRequest_GetVINPayload>(m_dispatcher, 3003, d);
}

AsyncCallContext<const void*>::Ptr OEMDispatcherAsyncCallDefinitions::withAsyncResponse(
    const Poco::AbstractDelegate<AsyncResponsePayload<void>>& d) const {
    // This request type equals the default that `TypedOEMCallbackCallerBase` starts with.
    return BindingFactory::makeAsyncResponseBinding<const void*, AsyncResponsePayload<void>>(m_dispatcher,
                                                                                             0xFFFFFFFFu, d);
}

}  // namespace OEMInterface
