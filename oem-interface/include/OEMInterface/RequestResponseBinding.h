#pragma once
// Bindings that wait for the host's answer to one asynchronous request.

#include <atomic>
#include <cstdint>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>

#include "OEMInterface/BindContext.h"
#include "OEMInterface/EventBinding.h"

namespace OEMInterface {

class TypedOEMCallbackCallerBase : private IOEMDispatcher, public IVisitor {
public:
    TypedOEMCallbackCallerBase() : m_requestType(0xFFFFFFFFu) {}
    std::uint32_t getRequestType() const { return m_requestType; }

    /// The dispatcher's registered entries of `id`; only while the caller
    /// still has its dispatcher.
    std::vector<CallbackEntry<const void*>> getCallbacks(CallbackID_t id) override = 0;

protected:
    std::uint32_t m_requestType;
};

template <class A, class R>
class TypedOEMCallbackCaller;

template <class A>
class TypedOEMCallbackCaller<A, void> : public TypedOEMCallbackCallerBase {};

/// The caller of one asynchronous request and the application's handle.
/// `completed` fires once the answer has been delivered.
template <class A>
class AsyncCallContext : public TypedOEMCallbackCaller<A, void>, public BindContext {
public:
    using Ptr = Poco::AutoPtr<AsyncCallContext<A>>;

    using BindContext::visitCall;

    Poco::BasicEvent<AsyncCallContext<A>*> completed;

protected:
    ~AsyncCallContext() override = default;
};

/// Subscribed to the dispatcher's asynchronous-response event; takes the
/// answer with its request id once, hands it to the application's delegate
/// as `P`, then fires the trigger and `completed`. The request id comes
/// from a process-wide counter (0, 1, 2, ...). Visiting an entry before
/// its callback is called lends the request id to that entry.
template <class P, class A>
class OEMRequestResponseEventBinding : public AsyncCallContext<A>,
                                       public AbstractEventBinding,
                                       public CallbackEntryBase::IRequestCallContext {
public:
    OEMRequestResponseEventBinding(OEMDispatcher* dispatcher, unsigned int requestType,
                                   const GenericDelegate& delegate);
    ~OEMRequestResponseEventBinding() override;

    std::vector<CallbackEntry<const void*>> getCallbacks(CallbackID_t id) override;
    void bind() override;
    void visitCall(const CallbackEntry<const void*>& entry) override;
    std::uint32_t getRequestId() const override { return m_requestId; }

    void asyncResponseReceived(AsyncResponsePayload<void>& response);

    CallbackID_t getCallbackId() const { return static_cast<CallbackID_t>(m_callbackId.load()); }

private:
    std::uint32_t m_requestId;
    std::atomic<std::int32_t> m_callbackId;
};

/// Takes the next request id; distinct also when bindings are made on
/// several threads at once.
std::uint32_t nextAsyncRequestId();

}  // namespace OEMInterface
