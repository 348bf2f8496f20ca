#pragma once
// Small value types shared by the binding and the runtime.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/Service_info.h"

namespace ac {
namespace com {

/// A shared pointer with a release function that runs after the pointer is
/// dropped (exceptions of the release function are discarded).
template <class T>
class Guarded_ptr {
public:
    Guarded_ptr() = default;
    Guarded_ptr(std::shared_ptr<T> ptr, std::function<void()> on_release)
        : m_ptr(std::move(ptr)), m_on_release(std::move(on_release)) {}
    Guarded_ptr(Guarded_ptr&& other) noexcept
        : m_ptr(std::move(other.m_ptr)), m_on_release(std::move(other.m_on_release)) {
        other.m_on_release = nullptr;
    }
    Guarded_ptr& operator=(Guarded_ptr&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = std::move(other.m_ptr);
            m_on_release = std::move(other.m_on_release);
            other.m_on_release = nullptr;
        }
        return *this;
    }
    Guarded_ptr(const Guarded_ptr&) = delete;
    Guarded_ptr& operator=(const Guarded_ptr&) = delete;
    ~Guarded_ptr() { reset(); }

    void reset() noexcept {
        m_ptr.reset();
        if (m_on_release) {
            try {
                m_on_release();
            } catch (...) {
            }
            m_on_release = nullptr;
        }
    }

    T* get() const noexcept { return m_ptr.get(); }
    T* operator->() const noexcept { return m_ptr.get(); }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return static_cast<bool>(m_ptr); }

private:
    std::shared_ptr<T> m_ptr;
    std::function<void()> m_on_release;
};

namespace connector {
/// Number of events and of methods (a field's Get and Set count one each).
struct Service_interface_description {
    std::uint16_t num_events = 0;
    std::uint16_t num_methods = 0;
};
}  // namespace connector

namespace cpp_binding {

/// 1: not subscribed. This runtime reports 0 once a subscription is
/// acknowledged by an offered instance and 2 while it waits for an offer.
enum class Subscription_state : std::uint8_t { subscribed = 0, not_subscribed = 1, subscription_pending = 2 };

enum class Event_cache_update_policy : std::uint8_t { accumulate = 0, replace = 1 };

/// A fresh shared byte vector with room reserved for `n` bytes.
inline std::shared_ptr<std::vector<std::uint8_t>> get_shared_payload(std::size_t n) {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>();
    buffer->reserve(n);
    return buffer;
}

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
