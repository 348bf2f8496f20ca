#pragma once
// Registry of the NuBo library's shared objects, keyed by their exact type.

#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/Any.h>
#include <Poco/Exception.h>
#include <Poco/SharedPtr.h>

/// Holds one value per type, found by the mangled name of the exact type.
///
/// Every user stores a `Poco::SharedPtr<T>` under the type `T`, so the
/// locator shares ownership of the object with its creator. A locator may
/// have child locators into which `find`, `contains`, `erase` and `clear`
/// descend (depth first, in attachment order); the parent is never asked.
///
/// Thread safety: every operation may be called from any thread. Locks are
/// taken from parent to child only, and no log record is written and no
/// value released while this locator's lock is held, so a destructor run by
/// `erase` or `clear` may use the locator again.
class ServiceLocator {
public:
    /// A root locator without entries.
    ServiceLocator();
    /// An empty locator attached to `parent` when that is not null.
    explicit ServiceLocator(ServiceLocator* parent);
    /// Releases the entries and detaches from the parent. Children are
    /// neither destroyed nor detached: a locator must outlive its children.
    ~ServiceLocator();

    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;

    /// Stores `value` under `type` when this locator has no entry for it;
    /// otherwise keeps the entry, logs a warning and returns false.
    bool insert(const std::type_info* type, const Poco::Any& value);
    /// Copies the value of `type` from this locator or its subtree into
    /// `value`; when there is none, `value` holds a null pointer
    /// (`std::nullptr_t`) and the result is false.
    bool find(const std::type_info* type, Poco::Any& value) const;
    /// Whether the subtree holds an entry for `type`.
    bool contains(const std::type_info* type) const;
    /// Removes at most one entry for `type`: this locator's, or else the
    /// first child's (depth first) that has one. True when one was removed.
    bool erase(const std::type_info* type);
    /// Removes every entry of the subtree; children stay attached.
    void clear();

    void addChildLocator(ServiceLocator* child);
    /// Removes the first occurrence of `child`; nothing when absent.
    void removeChildLocator(ServiceLocator* child);

    /// The object registered under `T` in the subtree, or an empty pointer.
    /// Throws `Poco::BadCastException` when the entry is not a
    /// `Poco::SharedPtr<T>`.
    template <class T>
    Poco::SharedPtr<T> getService() const {
        // Copies the pointer straight out of the entry: services are looked
        // up with every request and every log record.
        Poco::SharedPtr<T> service;
        visit(
            &typeid(T),
            [](const Poco::Any& value, void* out) {
                const auto* held = Poco::AnyCast<Poco::SharedPtr<T>>(&value);
                if (held == nullptr) throw Poco::BadCastException("Failed to convert between Any types");
                *static_cast<Poco::SharedPtr<T>*>(out) = *held;
            },
            &service);
        return service;
    }

    /// The key of a type: its mangled name without a leading '*'.
    static std::string keyOf(const std::type_info* type);

private:
    using Visitor = void (*)(const Poco::Any& value, void* context);
    /// Calls `use` with the entry of `type` in the subtree, with the lock of
    /// the locator that holds it taken; false when there is none.
    bool visit(const std::type_info* type, Visitor use, void* context) const;

    ServiceLocator* m_parent;
    /// Found by a key that is not copied into a string of its own.
    std::map<std::string, Poco::Any, std::less<>> m_entries;
    /// Lookups share it; changes take it alone.
    mutable std::shared_mutex m_mutex;
    std::vector<ServiceLocator*> m_children;
};
