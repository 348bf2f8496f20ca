#pragma once
// One registration of a host callback.

#include <cstdint>

#include "OEMInterface/OEMTypes.h"

namespace OEMInterface {

class CallbackEntryBase {
public:
    /// Identity of the asynchronous request on whose behalf an entry is
    /// being called.
    class IRequestCallContext {
    public:
        virtual ~IRequestCallContext() = default;
        virtual std::uint32_t getRequestId() const = 0;
    };

    /// Kind -1, no context, the null request call context.
    CallbackEntryBase();
    CallbackEntryBase(CallbackID_t id, const void* context);
    virtual ~CallbackEntryBase() = default;
    CallbackEntryBase(const CallbackEntryBase&) = default;
    CallbackEntryBase& operator=(const CallbackEntryBase&) = default;

    CallbackID_t getId() const { return m_id; }
    const void* getContext() const { return m_context; }
    IRequestCallContext* getRequestCallContext() const { return m_requestCallContext; }
    /// Changeable on a const entry: a visitor of an asynchronous call lends
    /// its identity to the entry it is about to call.
    void setRequestCallContext(IRequestCallContext* context) const { m_requestCallContext = context; }

private:
    CallbackID_t m_id;
    const void* m_context;
    mutable IRequestCallContext* m_requestCallContext;
};

/// The request call context of an entry that is not called for a request:
/// its id is 0xFFFFFFFF. One object exists for the whole process.
class NullRequestCallContext_t : public CallbackEntryBase::IRequestCallContext {
public:
    std::uint32_t getRequestId() const override { return 0xFFFFFFFFu; }
    static NullRequestCallContext_t& instance();
};

/// An entry with its callback of type `T`. The registry stores the callback
/// untyped (`T` = `void const*`); `typedEntry` gives the callable form.
template <class T>
class CallbackEntry : public CallbackEntryBase {
public:
    CallbackEntry() : m_callback() {}
    CallbackEntry(CallbackID_t id, const void* context, T callback)
        : CallbackEntryBase(id, context), m_callback(callback) {}
    CallbackEntry(const CallbackEntryBase& base, T callback) : CallbackEntryBase(base), m_callback(callback) {}

    T getCallback() const { return m_callback; }

private:
    T m_callback;
};

/// A typed copy of a stored entry; `F` is the C signature of its kind.
template <class F>
CallbackEntry<F> typedEntry(const CallbackEntry<const void*>& entry) {
    return CallbackEntry<F>(entry, reinterpret_cast<F>(const_cast<void*>(entry.getCallback())));
}

}  // namespace OEMInterface
