#pragma once
// Bindings of application delegates to the dispatcher's host events.

#include <string>

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>
#include <Poco/Optional.h>
#include <Poco/SharedPtr.h>

#include "OEMInterface/BindContext.h"
#include "OEMInterface/GenericDelegate.h"
#include "OEMInterface/IOEMDispatcher.h"
#include "OEMInterface/Payloads.h"

namespace OEMInterface {
class OEMDispatcher;
}

class IDelegateUnbinder {
public:
    virtual ~IDelegateUnbinder() = default;
    virtual void unbind() = 0;
    virtual void skip() = 0;
};

/// Removes a binding's handler delegate from its dispatcher event, on
/// `unbind` and on destruction, unless told to skip (the dispatcher is gone).
template <class TArgs, class TBinding>
class DelegateUnbinder : public IDelegateUnbinder {
public:
    DelegateUnbinder(Poco::BasicEvent<TArgs>* event, const Poco::Delegate<TBinding, TArgs, false>& delegate)
        : m_event(event), m_delegate(delegate), m_skip(false) {}
    ~DelegateUnbinder() override {
        if (!m_skip) *m_event -= m_delegate;
    }
    void unbind() override {
        if (!m_skip) *m_event -= m_delegate;
    }
    void skip() override { m_skip = true; }

private:
    Poco::BasicEvent<TArgs>* m_event;
    Poco::Delegate<TBinding, TArgs, false> m_delegate;
    bool m_skip;
};

namespace OEMInterface {

/// The base of every binding. Subscribed to the dispatcher's destruction
/// event from construction; when the dispatcher goes, the binding detaches
/// and never touches it again. A handle must not be dropped while the
/// dispatcher is being destroyed on another thread: the owner shuts the
/// two down in order.
class AbstractEventBinding : public IVisitor {
public:
    AbstractEventBinding(OEMDispatcher* dispatcher, const GenericDelegate& delegate);
    ~AbstractEventBinding() override;

    /// Stores the visited entry's context.
    void visitCall(const CallbackEntry<const void*>& entry) override;
    virtual void bind() = 0;
    virtual void onDispatcherDestroyed(OEMDispatcher*& dispatcher);
    /// Takes the binding off the dispatcher, or lets go of a dispatcher
    /// that is gone.
    void unbind();

    const void* getContext() const { return m_context; }
    OEMDispatcher* getDispatcher() const { return m_dispatcher; }

protected:
    /// Hands `text` to the dispatcher's log output (host log callbacks).
    void logToHost(_tag_nubo_log_levels level, const std::string& text) const;

    const void* m_context;
    OEMDispatcher* m_dispatcher;
    GenericDelegate m_delegate;
    Poco::SharedPtr<IDelegateUnbinder> m_unbinder;
};

/// Delivers one payload type to an application delegate: typed events are
/// filtered by their event id; the NVM and IPC payloads are passed on as
/// the dispatcher carries them. Errors are caught and logged.
template <class P>
class OEMEventBinding : AbstractEventBinding, public BindContext {
public:
    OEMEventBinding(OEMDispatcher* dispatcher, CallbackID_t callbackId, const GenericDelegate& delegate,
                    Poco::Optional<int> eventId);
    ~OEMEventBinding() override;

    void bind() override;
    void responseEventReceived(ReceiveEventPayload<void>& raw);
    void responseReceived(P& payload);

    using AbstractEventBinding::getDispatcher;
    using AbstractEventBinding::unbind;

private:
    /// Runs `deliver` and the trigger under a reference of its own; a
    /// failure is logged and skips the trigger.
    template <class Deliver>
    void deliverGuarded(Deliver deliver);
    void logFailure(const char* exceptionText);

    Poco::Optional<int> m_eventId;
    CallbackID_t m_callbackId;
};

template <class A>
class AsyncCallContext;

class BindingFactory {
public:
    template <class P>
    static Poco::AutoPtr<BindContext> makeBinding(OEMDispatcher* dispatcher, CallbackID_t callbackId,
                                                  const Poco::AbstractDelegate<P>& delegate,
                                                  Poco::Optional<int> eventId);

    template <class A, class P>
    static Poco::AutoPtr<AsyncCallContext<A>> makeAsyncResponseBinding(OEMDispatcher* dispatcher,
                                                                             unsigned int requestType,
                                                                             const Poco::AbstractDelegate<P>& delegate);
};

}  // namespace OEMInterface
