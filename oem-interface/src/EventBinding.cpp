/*
 * Carries the parts of the event bindings that do not depend on the payload type. A binding
 * subscribes to the dispatcher's `destroyedEvent` when it is built and detaches on its own
 * destruction or on the dispatcher's. `unbind` drops that subscription and hands the stored
 * unbinder its last step. `trigger` fires `triggerEvent` with the binding as both sender and
 * argument.
 */
#include "OEMInterface/EventBinding.h"

#include "OEMInterface/OEMDispatcher.h"
#include "OEMInterface/ScopedLogger.h"

namespace OEMInterface {

void BindContext::trigger() {
    BindContext* self = this;
    triggerEvent.notify(this, self);
}

AbstractEventBinding::AbstractEventBinding(OEMDispatcher* dispatcher, const GenericDelegate& delegate)
    : m_context(nullptr), m_dispatcher(dispatcher), m_delegate(delegate) {
    if (m_dispatcher != nullptr) {
        m_dispatcher->destroyedEvent += Poco::delegate(this, &AbstractEventBinding::onDispatcherDestroyed);
    }
}

AbstractEventBinding::~AbstractEventBinding() {
    unbind();
    m_dispatcher = nullptr;
    m_delegate.clear();
}

void AbstractEventBinding::visitCall(const CallbackEntry<const void*>& entry) { m_context = entry.getContext(); }

// Unbind runs while `m_dispatcher` is still set, so the `destroyedEvent` subscription is removed
// and the unbinder does a real unbind. Clearing the pointer afterwards makes later `bind` and
// `getCallbacks` calls see no dispatcher, and makes `logToHost` drop its text.
void AbstractEventBinding::onDispatcherDestroyed(OEMDispatcher*&) {
    unbind();
    m_dispatcher = nullptr;
}

void AbstractEventBinding::unbind() {
    if (m_dispatcher != nullptr) {
        m_dispatcher->destroyedEvent -= Poco::delegate(this, &AbstractEventBinding::onDispatcherDestroyed);
    }
    // Without a dispatcher the unbinder is told to skip instead of unbind. Either way it is reset,
    // so a second `unbind` does nothing here.
    if (m_unbinder) {
        if (m_dispatcher != nullptr) {
            m_unbinder->unbind();
        } else {
            m_unbinder->skip();
        }
        m_unbinder.reset();
    }
}

void AbstractEventBinding::logToHost(_tag_nubo_log_levels level, const std::string& text) const {
    Scoped_logger<OEMDispatcher>(level, m_dispatcher) << text << std::endl;
}

}  // namespace OEMInterface
