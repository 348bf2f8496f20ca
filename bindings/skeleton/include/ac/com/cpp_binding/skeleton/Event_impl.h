#pragma once
// The notification event of a skeleton field: serializes a value for every
// configured serialization type and hands the payloads to the port.
//
// Threading: send / send_unicast from the field notifier (under its mutex);
// request_event_update and set_serialization_types from runtime threads.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"
#include "ac/com/cpp_binding/skeleton/Provided_event_base.h"
#include "ac/com/cpp_binding/skeleton/trace.h"
#include "ac/com/cpp_binding/types.h"
#include "ac/com/someip/serialization/Serializer.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

/// No serialization configured yet.
constexpr std::uint32_t kNoSerialization = 0xFFFFFFFF;

/// `E` is the notification element (with its `index`), `Sample` the value.
template <class E, class Sample>
class Event_impl : public Provided_event_base {
public:
    static constexpr std::uint16_t event_index = E::index;

    explicit Event_impl(const Method_dispatcher& dispatcher) : m_port(&dispatcher.port()) {}
    ~Event_impl() override { unregister(); }
    Event_impl(const Event_impl&) = delete;
    Event_impl& operator=(const Event_impl&) = delete;

    void register_with_port() {
        m_port->register_event(event_index, this);
        m_registered = true;
    }
    /// After this returns, the runtime no longer calls the event.
    void unregister() noexcept {
        if (!m_registered) return;
        m_registered = false;
        try {
            m_port->unregister_event(event_index);
        } catch (...) {
        }
    }

    /// Set before the event is registered.
    void set_update_request_handler(std::function<void()> handler) { m_update_request_handler = std::move(handler); }

    /// To every subscriber.
    void send(const Sample& value) { send_as<log::incidents::Event_update_tx>(value); }
    /// In answer to an update request.
    void send_unicast(const Sample& value) { send_as<log::incidents::Event_update_tx_unicast>(value); }

    /// One payload per configured serialization type 0.
    std::vector<eb::com::runtime::Serialized_payload> serialize_event_data(const Sample& value) {
        std::vector<std::uint32_t> types;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            types = m_serialization_types;
        }
        std::vector<eb::com::runtime::Serialized_payload> payloads;
        for (std::uint32_t type : types) {
            if (type != 0) continue;
            auto buffer = get_shared_payload(24);
            someip::serialization::Serializer serializer(*buffer);
            serializer.serialize(value);
            payloads.emplace_back(0, buffer);
        }
        return payloads;
    }

    void request_event_update() override {
        if (m_update_request_handler) {
            m_update_request_handler();
            return;
        }
        cpp_binding::logger().trace(log::incidents::Event_request_update_err{m_port->service_info(), event_index});
    }

    void set_serialization_types(const std::vector<std::uint32_t>& types) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serialization_types = types;
    }

private:
    template <class Incident>
    void send_as(const Sample& value) {
        auto payloads = serialize_event_data(value);
        if (payloads.empty()) return;
        trace_target(*m_port).trace(Incident{event_index}, value);
        m_port->send(event_index, payloads);
    }

    Pport* m_port;
    std::mutex m_mutex;
    std::function<void()> m_update_request_handler;
    std::vector<std::uint32_t> m_serialization_types{kNoSerialization};
    bool m_registered = false;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
