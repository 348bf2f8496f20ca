/*
 * Keeps the host's callback registry, a map from callback id to a list of entries guarded by one
 * mutex. Registration refuses a null context or callback and accepts a repeated (context,
 * callback) pair under the same id only once. `getCallbacks` hands out copies, so callers call
 * into the host without holding the lock. `shutdown` runs once: it tells bindings through
 * `destroyedEvent`, then stops the log handler.
 */
#include "OEMInterface/OEMDispatcher.h"

#include <algorithm>

#include "OEMInterface/ScopedLogger.h"

namespace OEMInterface {
namespace {

// Result codes returned to the host by register and unregister.
const std::int32_t RESULT_OK = 0;
const std::int32_t RESULT_REFUSED = 2;

bool sameRegistration(const CallbackEntry<const void*>& entry, const void* context, const void* callback) {
    return entry.getContext() == context && entry.getCallback() == callback;
}

}  // namespace

OEMDispatcher::OEMDispatcher() : OEMDispatcherAsyncCallDefinitions(this), m_shutDown(false) {}

OEMDispatcher::~OEMDispatcher() { shutdown(); }

void OEMDispatcher::shutdown() {
    // Makes the destructor a no-op after an explicit `shutdown`, so bindings are told only once.
    if (m_shutDown) return;
    m_shutDown = true;
    OEMDispatcher* self = this;
    // Bindings are told first, while the log thread still runs, so text they log while unbinding
    // can still be queued.
    if (destroyedEvent.isEnabled()) destroyedEvent.notify(this, self);
    shutdownMessageHandler();
}

std::int32_t OEMDispatcher::registerCallback(CallbackID_t id, const void* context, const void* callback) {
    if (context == nullptr) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_ERROR, this)
            << "Error: Context can not be nullptr. Provide a valid context when registering callbacks." << std::endl;
        return RESULT_REFUSED;
    }
    if (callback == nullptr) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_ERROR, this)
            << "Error: Callback can not be nullptr. Provide a valid callback when registering callbacks."
            << std::endl;
        return RESULT_REFUSED;
    }
    bool known = false;
    {
        Poco::FastMutex::ScopedLock lock(m_registryMutex);
        // `operator[]` creates an empty list the first time an id is used.
        auto& list = m_registry[id];
        known = std::any_of(list.begin(), list.end(), [&](const CallbackEntry<const void*>& entry) {
            return sameRegistration(entry, context, callback);
        });
        // A pair is a duplicate only within one id. The same context and callback under another id
        // gets its own entry, and a duplicate still returns `RESULT_OK`.
        if (!known) list.emplace_back(id, context, callback);
    }
    // Written after the lock: the text itself takes a copy of the log
    // callbacks from this registry.
    if (known) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_DEBUG, this)
            << "Debug: Callback (id: " << static_cast<std::int32_t>(id) << ", ctx: " << context
            << ") already registered." << std::endl;
    }
    return RESULT_OK;
}

std::int32_t OEMDispatcher::unregisterCallback(CallbackID_t id, const void* context, const void* callback) {
    if (context == nullptr) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_ERROR, this)
            << "Error: Context can not be nullptr. Provide a valid context when unregistering callbacks."
            << std::endl;
        return RESULT_REFUSED;
    }
    if (callback == nullptr) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_ERROR, this)
            << "Error: Callback can not be nullptr. Provide a valid callback when unregistering callbacks."
            << std::endl;
        return RESULT_REFUSED;
    }
    Poco::FastMutex::ScopedLock lock(m_registryMutex);
    const auto list = m_registry.find(id);
    // Unregistering an unknown id or pair is refused. For example, a second unregister of the same
    // pair returns `RESULT_REFUSED`, because the first one erased the only match.
    if (list == m_registry.end()) return RESULT_REFUSED;
    const auto entry = std::find_if(list->second.begin(), list->second.end(),
                                    [&](const CallbackEntry<const void*>& e) { return sameRegistration(e, context, callback); });
    if (entry == list->second.end()) return RESULT_REFUSED;
    list->second.erase(entry);
    return RESULT_OK;
}

void OEMDispatcher::clearCallbacks() {
    Poco::FastMutex::ScopedLock lock(m_registryMutex);
    m_registry.clear();
}

std::vector<CallbackEntry<const void*>> OEMDispatcher::getCallbacks(CallbackID_t id) {
    Poco::FastMutex::ScopedLock lock(m_registryMutex);
    const auto list = m_registry.find(id);
    if (list == m_registry.end()) return {};
    // Returns a copy, so a registration change made while the caller iterates does not touch the
    // caller's list.
    return list->second;
}

void OEMDispatcher::visitCall(const CallbackEntry<const void*>& entry) {
    // The dispatcher lends no request context. It only logs when asked to visit an async-request
    // entry.
    if (entry.getId() == CALLBACK_ID_ASYNC_REQUEST) {
        Scoped_logger<OEMDispatcher>(NUBO_LOG_ERROR, this)
            << "Error: OEMDispatcher: no callback with async request expected but used";
    }
}

}  // namespace OEMInterface
