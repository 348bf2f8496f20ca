#pragma once
// The application's handle of a binding.

#include <atomic>

#include <Poco/BasicEvent.h>

#include "OEMInterface/IOEMDispatcher.h"

namespace OEMInterface {

/// Reference counted (held by `Poco::AutoPtr`, count 1 at creation; the
/// object deletes itself when the count drops to 0). A delivery takes its
/// reference with `tryDuplicate`, which fails once the count has reached 0,
/// so a delivery that starts while the last handle is being released never
/// revives or deletes the object a second time.
class BindContext : public IVisitor {
public:
    BindContext() = default;
    BindContext(const BindContext&) = delete;
    BindContext& operator=(const BindContext&) = delete;

    void duplicate() const { m_count.fetch_add(1); }
    void release() const {
        if (m_count.fetch_sub(1) == 1) delete this;
    }
    int referenceCount() const { return m_count.load(); }
    /// Takes a reference unless the object is already being destroyed.
    bool tryDuplicate() const {
        int count = m_count.load();
        while (count > 0) {
            if (m_count.compare_exchange_weak(count, count + 1)) return true;
        }
        return false;
    }

    void visitCall(const CallbackEntry<const void*>&) override {}
    /// Notifies `triggerEvent` with this context as sender and argument.
    void trigger();

    /// Fired each time the binding has handled an event.
    Poco::BasicEvent<BindContext*> triggerEvent;

protected:
    ~BindContext() override = default;

private:
    mutable std::atomic<int> m_count{1};
};

}  // namespace OEMInterface
