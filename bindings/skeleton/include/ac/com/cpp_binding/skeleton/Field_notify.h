#pragma once
// Sends a field's value to its subscribers after every store, and to a new
// subscriber when the runtime asks for an update.
//
// Lock order: the notifier mutex, then the buffer's shared lock; both are
// held while the value is serialized and sent, so the notifications of one
// field go out one at a time.
//
// Threading: stores come from any thread; update requests from runtime
// threads.

#include <mutex>
#include <string>

#include "ac/com/cpp_binding/skeleton/Event_impl.h"
#include "ac/com/cpp_binding/skeleton/Field_buffer.h"
#include "ac/com/cpp_binding/skeleton/Field_handler.h"
#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"
#include "ac/com/exceptions.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

template <class F>
class Field_notify {
public:
    using FieldType = typename F::value_type;
    using Event = Event_impl<typename F::Notify, FieldType>;

    Field_notify(const Method_dispatcher& dispatcher, Field_handler& handler, Field_buffer<FieldType>& buffer)
        : m_event(dispatcher), m_buffer(&buffer) {
        m_event.set_update_request_handler([this] { send_stored(true); });
        m_event.register_with_port();
        handler.register_offer_cond_check([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_buffer->has_value()) {
                throw Illegal_state_exception("Notify enabled but Update not called; Event_id=" +
                                              std::to_string(Event::event_index));
            }
        });
        buffer.set_update_callback([this](const Field_buffer<FieldType>&) { send_stored(false); });
    }

    ~Field_notify() {
        // First, so no runtime call reaches a notifier that is half gone.
        m_event.unregister();
        m_buffer->set_update_callback(nullptr);
    }

    Field_notify(const Field_notify&) = delete;
    Field_notify& operator=(const Field_notify&) = delete;

    Event& event() noexcept { return m_event; }

private:
    void send_stored(bool unicast) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer->read([&](const FieldType& value) {
            if (unicast) {
                m_event.send_unicast(value);
            } else {
                m_event.send(value);
            }
        });
    }

    Event m_event;
    Field_buffer<FieldType>* m_buffer;
    std::mutex m_mutex;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
