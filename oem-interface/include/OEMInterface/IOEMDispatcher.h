#pragma once
// What a caller of host callbacks needs of the dispatcher.

#include <vector>

#include "OEMInterface/CallbackEntry.h"

namespace OEMInterface {

class IOEMDispatcher {
public:
    virtual ~IOEMDispatcher() = default;
    /// A copy of the list of `id`, in registration order.
    virtual std::vector<CallbackEntry<const void*>> getCallbacks(CallbackID_t id) = 0;
};

/// Called with each entry right before its callback is called.
class IVisitor {
public:
    virtual ~IVisitor() = default;
    virtual void visitCall(const CallbackEntry<const void*>& entry) = 0;
};

/// The dispatcher's base for calling callbacks; it implements both
/// operations.
class FunctorOEMCallbackCaller : private IOEMDispatcher, public IVisitor {};

}  // namespace OEMInterface
