#pragma once
// The current value of a skeleton field.
//
// The value is always a constructed object: before the first store it is the
// empty (default) value, so reading an unfilled buffer is well defined.
//
// Threading: any thread. A store takes the lock exclusively and calls the
// update callback after releasing it; reads take it shared. The callback is
// set once, before the buffer is shared.

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

template <class T>
class Field_buffer {
public:
    using Update_callback = std::function<void(const Field_buffer&)>;

    /// Stores a copy of `value` and then calls the update callback (also when
    /// the value did not change). An exception of the callback leaves after
    /// the value was stored.
    void set_value(const T& value) {
        {
            std::unique_lock<std::shared_timed_mutex> lock(m_mutex);
            if (&value != &m_value) m_value = value;
            m_has_value = true;
        }
        if (m_update_callback) m_update_callback(*this);
    }

    /// Whether a value was ever stored.
    bool has_value() const {
        std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
        return m_has_value;
    }

    /// A copy of the stored value; the empty value before the first store.
    T get_value() const {
        std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
        return m_value;
    }

    /// Calls `reader(value)` under the shared lock.
    template <class Reader>
    void read(Reader&& reader) const {
        std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
        std::forward<Reader>(reader)(static_cast<const T&>(m_value));
    }

    void set_update_callback(Update_callback callback) { m_update_callback = std::move(callback); }

private:
    mutable std::shared_timed_mutex m_mutex;
    T m_value{};
    bool m_has_value = false;
    Update_callback m_update_callback;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
