#pragma once
// A type-erased holder of an application's delegate.

#include <Poco/AbstractDelegate.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/SharedPtr.h>

/// Holds a `Poco::SharedPtr<Poco::AbstractDelegate<T>>`, the null value
/// (default) or nothing (after `clear`). Copies share the delegate.
class GenericDelegate {
public:
    GenericDelegate() : m_delegate(nullptr) {}
    template <class T>
    explicit GenericDelegate(const Poco::SharedPtr<Poco::AbstractDelegate<T>>& delegate) : m_delegate(delegate) {}
    GenericDelegate(const GenericDelegate&) = default;
    GenericDelegate& operator=(const GenericDelegate&) = default;
    ~GenericDelegate() { clear(); }

    void clear() { m_delegate.empty(); }

    /// Nothing when empty; `Poco::BadCastException` when the held value is
    /// not a delegate of `T`; `Poco::NullPointerException` for a null one.
    template <class T>
    void notify(const void* sender, T& args) const {
        if (m_delegate.isEmpty()) return;
        Poco::SharedPtr<Poco::AbstractDelegate<T>> delegate = m_delegate.extract<Poco::SharedPtr<Poco::AbstractDelegate<T>>>();
        if (delegate.isNull()) throw Poco::NullPointerException("GenericDelegate");
        delegate->notify(sender, args);
    }

private:
    Poco::Dynamic::Var m_delegate;
};
