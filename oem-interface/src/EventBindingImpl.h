/*
 * Holds the member templates of the event bindings and their factory. An `OEMEventBinding<P>`
 * listens either on a dispatcher event of type `P`, for the three direct payload types, or on the
 * raw `receiveEvent`, where an optional event id filters and `assignFrom` converts. Each delivery
 * holds an extra reference, logs exceptions to the host and fires the trigger after a successful
 * hand-over. A request-response binding listens on `asyncResponseEvent`. It takes one answer whose
 * request id matches its own, and only after `visitCall` has given it the async-request callback
 * id. It then unsubscribes and fires the trigger and `completed`. Both factories clone the
 * delegate, build the binding, bind it and return it.
 */
#pragma once
// Member templates of the bindings; they need the complete dispatcher.

#include <type_traits>
#include <typeinfo>

#include <Poco/Exception.h>

#include "OEMInterface/EventBinding.h"
#include "OEMInterface/OEMDispatcher.h"
#include "OEMInterface/RequestResponseBinding.h"

namespace OEMInterface {
namespace detail {

/// Payloads that the dispatcher carries on an event of their own type; all
/// others arrive as raw host events.
template <class P>
constexpr bool kDirectEvent = std::is_same<P, NVMResultPayload>::value || std::is_same<P, NVMChangePayload>::value ||
                              std::is_same<P, IPCReceiveMessagePayload>::value;

// These overloads are chosen by the static type of a null `P*`, as in `bind`. Only the three
// direct payload types have an overload.
inline Poco::BasicEvent<NVMResultPayload>& directEvent(OEMDispatcher& d, NVMResultPayload*) {
    return d.nvmResultEvent;
}
inline Poco::BasicEvent<NVMChangePayload>& directEvent(OEMDispatcher& d, NVMChangePayload*) {
    return d.nvmChangeEvent;
}
inline Poco::BasicEvent<IPCReceiveMessagePayload>& directEvent(OEMDispatcher& d, IPCReceiveMessagePayload*) {
    return d.ipcReceiveMessageEvent;
}

}  // namespace detail

template <class P>
OEMEventBinding<P>::OEMEventBinding(OEMDispatcher* dispatcher, CallbackID_t callbackId,
                                    const GenericDelegate& delegate, Poco::Optional<int> eventId)
    : AbstractEventBinding(dispatcher, delegate), m_eventId(eventId), m_callbackId(callbackId) {}

template <class P>
OEMEventBinding<P>::~OEMEventBinding() {
    unbind();  // before anything of the binding is torn down
}

template <class P>
void OEMEventBinding<P>::bind() {
    // Without a dispatcher the binding stays unbound and `m_unbinder` stays empty, so a later
    // `unbind` has nothing to undo.
    if (m_dispatcher == nullptr) return;
    if constexpr (detail::kDirectEvent<P>) {
        auto& event = detail::directEvent(*m_dispatcher, static_cast<P*>(nullptr));
        const auto handler = Poco::delegate(this, &OEMEventBinding<P>::responseReceived);
        event += handler;
        // The unbinder keeps the event's address and the same handler, so unbinding removes
        // exactly this subscription.
        m_unbinder = new DelegateUnbinder<P, OEMEventBinding<P>>(&event, handler);
    } else {
        const auto handler = Poco::delegate(this, &OEMEventBinding<P>::responseEventReceived);
        m_dispatcher->receiveEvent += handler;
        m_unbinder = new DelegateUnbinder<ReceiveEventPayload<void>, OEMEventBinding<P>>(&m_dispatcher->receiveEvent,
                                                                                        handler);
    }
}

template <class P>
void OEMEventBinding<P>::logFailure(const char* exceptionText) {
    // `typeid(...).name()` is implementation-defined and may be a mangled name.
    const std::string typeName = typeid(P).name();
    if (exceptionText != nullptr) {
        logToHost(NUBO_LOG_ERROR, std::string("Error: Exception: ") + exceptionText +
                                      " while processing event from OEM with type: '" + typeName + "'.");
    } else {
        logToHost(NUBO_LOG_ERROR, "Error: Exception while processing event from OEM with type: '" + typeName + "'.");
    }
}

template <class P>
template <class Deliver>
void OEMEventBinding<P>::deliverGuarded(Deliver deliver) {
    // A delivery that meets the last handle's release finds the count at 0
    // and leaves the object to its destructor.
    if (!tryDuplicate()) return;
    // `trigger` runs only when `deliver` returns normally. Both handlers swallow the exception, so
    // `release` is reached on every path after a successful `tryDuplicate`.
    try {
        deliver();
        trigger();
    } catch (const Poco::Exception& e) {
        logFailure(e.displayText().c_str());
    } catch (...) {
        logFailure(nullptr);
    }
    release();
}

template <class P>
void OEMEventBinding<P>::responseEventReceived(ReceiveEventPayload<void>& raw) {
    deliverGuarded([this, &raw] {
        // With no event id, every raw event goes to the delegate unconverted.
        if (!m_eventId.isSpecified()) {
            logToHost(NUBO_LOG_TRACE, std::string("Trace: Handle event from OEM with type: '") + typeid(P).name() + "'.");
            m_delegate.notify<ReceiveEventPayload<void>>(nullptr, raw);
            return;
        }
        if (raw.eventId != m_eventId.value()) return;  // the trigger still fires
        logToHost(NUBO_LOG_TRACE, std::string("Trace: Handle event from OEM with subtype: '") + typeid(P).name() + "'.");
        // A raw-payload `P` is passed as is. Other indirect types are default-built and filled by
        // `assignFrom`. Direct types never reach this function at run time, because `bind`
        // subscribes them to their own event; the `if constexpr` keeps `assignFrom` from being
        // compiled for them.
        if constexpr (std::is_same<P, ReceiveEventPayload<void>>::value) {
            m_delegate.notify<P>(nullptr, raw);
        } else if constexpr (!detail::kDirectEvent<P>) {
            P payload{};
            payload.assignFrom(raw);
            m_delegate.notify<P>(nullptr, payload);
        }
    });
}

template <class P>
void OEMEventBinding<P>::responseReceived(P& payload) {
    // The direct event already carries a typed `P`, so no filtering or conversion happens here.
    deliverGuarded([this, &payload] {
        logToHost(NUBO_LOG_TRACE, std::string("Trace: Received response from OEM with type: '") + typeid(P).name() + "'.");
        m_delegate.notify<P>(nullptr, payload);
    });
}

template <class P>
Poco::AutoPtr<BindContext> BindingFactory::makeBinding(OEMDispatcher* dispatcher, CallbackID_t callbackId,
                                                       const Poco::AbstractDelegate<P>& delegate,
                                                       Poco::Optional<int> eventId) {
    // The delegate is cloned, so the caller's delegate need not outlive the binding.
    // `GenericDelegate` holds the clone through shared ownership.
    const Poco::SharedPtr<Poco::AbstractDelegate<P>> shared(delegate.clone());
    auto* binding = new OEMEventBinding<P>(dispatcher, callbackId, GenericDelegate(shared), eventId);
    // The binding is bound before it is returned. With a null dispatcher the caller gets a binding
    // that never receives anything.
    binding->bind();
    return Poco::AutoPtr<BindContext>(binding);  // takes over the initial reference
}

template <class P, class A>
OEMRequestResponseEventBinding<P, A>::OEMRequestResponseEventBinding(OEMDispatcher* dispatcher,
                                                                     unsigned int requestType,
                                                                     const GenericDelegate& delegate)
    : AbstractEventBinding(dispatcher, delegate), m_requestId(nextAsyncRequestId()), m_callbackId(CALLBACK_ID_NONE) {
    // `m_requestType` belongs to an indirect base, so it is assigned in the body. Until then it
    // holds that base's default, 0xFFFFFFFF.
    this->m_requestType = requestType;
}

template <class P, class A>
OEMRequestResponseEventBinding<P, A>::~OEMRequestResponseEventBinding() {
    unbind();
}

template <class P, class A>
std::vector<CallbackEntry<const void*>> OEMRequestResponseEventBinding<P, A>::getCallbacks(CallbackID_t id) {
    // A binding that has lost its dispatcher throws instead of returning an empty list.
    if (m_dispatcher == nullptr) throw Poco::NullPointerException("The dispatcher is gone");
    return m_dispatcher->getCallbacks(id);
}

template <class P, class A>
void OEMRequestResponseEventBinding<P, A>::bind() {
    if (m_dispatcher == nullptr) return;
    const auto handler = Poco::delegate(this, &OEMRequestResponseEventBinding<P, A>::asyncResponseReceived);
    m_dispatcher->asyncResponseEvent += handler;
    m_unbinder = new DelegateUnbinder<AsyncResponsePayload<void>, OEMRequestResponseEventBinding<P, A>>(
        &m_dispatcher->asyncResponseEvent, handler);
}

template <class P, class A>
void OEMRequestResponseEventBinding<P, A>::visitCall(const CallbackEntry<const void*>& entry) {
    // Besides recording the context and callback id, the binding lends itself to the entry as its
    // request call context. The entry's callback can then read this binding's request id.
    m_context = entry.getContext();
    m_callbackId = entry.getId();
    entry.setRequestCallContext(this);
}

template <class P, class A>
void OEMRequestResponseEventBinding<P, A>::asyncResponseReceived(AsyncResponsePayload<void>& response) {
    const std::int32_t callbackId = m_callbackId.load();
    // The callback-id check runs before the request-id check. A binding that has not been visited
    // with an async-request entry therefore logs this error for every response it sees, including
    // those for other requests.
    if (callbackId != CALLBACK_ID_ASYNC_REQUEST) {
        logToHost(NUBO_LOG_ERROR, "Error: RequestResponseBinding: Callback with async request expected but call with: " +
                                      std::to_string(callbackId) + " used. Binding IGNORED");
        return;
    }
    // Answers for other request ids are passed over silently, and the binding stays subscribed for
    // its own.
    if (response.requestId != m_requestId) return;
    if (!this->tryDuplicate()) return;
    try {
        // The subscription is removed before delivery, so a delegate that throws still cannot
        // receive a second answer.
        if (m_dispatcher != nullptr) {
            // One answer per binding.
            m_dispatcher->asyncResponseEvent -=
                Poco::delegate(this, &OEMRequestResponseEventBinding<P, A>::asyncResponseReceived);
        }
        logToHost(NUBO_LOG_TRACE, "Trace: Received async response with request id: '" + std::to_string(m_requestId) +
                                      "' and returned payload type: '" + typeid(P).name() + "'.");
        // For example, a response with request id 7 becomes a `P` carrying kind, 7, data and flags
        // in that order.
        P payload{response.kind, response.requestId, response.data, response.flags};
        m_delegate.notify<P>(nullptr, payload);
        // `trigger` fires before `completed`. Both are skipped when the delegate throws.
        this->trigger();
        AsyncCallContext<A>* self = this;
        this->completed.notify(self, self);
    } catch (const Poco::Exception& e) {
        logToHost(NUBO_LOG_ERROR, "Error: Exception: " + e.displayText() +
                                      " while processing callback for request with id: " + std::to_string(m_requestId));
    } catch (...) {
        logToHost(NUBO_LOG_ERROR, "Error: Exception while processing callback for async request with id: " +
                                      std::to_string(m_requestId));
    }
    this->release();
}

template <class A, class P>
Poco::AutoPtr<AsyncCallContext<A>> BindingFactory::makeAsyncResponseBinding(OEMDispatcher* dispatcher,
                                                                           unsigned int requestType,
                                                                           const Poco::AbstractDelegate<P>& delegate) {
    const Poco::SharedPtr<Poco::AbstractDelegate<P>> shared(delegate.clone());
    auto* binding = new OEMRequestResponseEventBinding<P, A>(dispatcher, requestType, GenericDelegate(shared));
    // As with `makeBinding`, the returned `AutoPtr` takes over the reference the binding was
    // created with.
    binding->bind();
    return Poco::AutoPtr<AsyncCallContext<A>>(binding);
}

}  // namespace OEMInterface
