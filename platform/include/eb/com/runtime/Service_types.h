#pragma once
// Value types of the communication runtime: instance identifiers, handles of
// found service instances and serialized payloads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eb {
namespace com {
namespace runtime {

/// Identifier of a service instance (a text). `Any` matches every instance.
class Instance_id {
public:
    static const Instance_id Any;

    Instance_id() = default;
    explicit Instance_id(std::string text) : m_text(std::move(text)) {}

    const std::string& to_string() const noexcept { return m_text; }
    bool is_any() const noexcept { return m_text == Any.m_text; }

    friend bool operator<(const Instance_id& a, const Instance_id& b) { return a.m_text < b.m_text; }
    friend bool operator==(const Instance_id& a, const Instance_id& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const Instance_id& a, const Instance_id& b) { return !(a == b); }

private:
    std::string m_text;
};

/// Reference to one found service instance; copies share it.
class Service_handle {
public:
    Service_handle(std::string service_id, std::string instance_id)
        : m_data(std::make_shared<const Data>(Data{std::move(service_id), std::move(instance_id)})) {}

    const std::string& service_id() const noexcept { return m_data->service_id; }
    const std::string& instance_id() const noexcept { return m_data->instance_id; }

    friend bool operator==(const Service_handle& a, const Service_handle& b) {
        return a.service_id() == b.service_id() && a.instance_id() == b.instance_id();
    }

private:
    struct Data {
        std::string service_id;
        std::string instance_id;
    };
    std::shared_ptr<const Data> m_data;
};

using Shared_bytes = std::shared_ptr<std::vector<std::uint8_t>>;

/// Bytes handed between a binding and the runtime. Kind 0 marks SOME/IP
/// serialized bytes; `begin`/`end` delimit the bytes inside `buffer`.
struct Serialized_payload {
    std::uint32_t kind = 0;
    Shared_bytes buffer;
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;

    Serialized_payload() = default;
    Serialized_payload(std::uint32_t k, Shared_bytes b) : kind(k), buffer(std::move(b)) {
        if (buffer) {
            begin = buffer->data();
            end = buffer->data() + buffer->size();
        }
    }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end - begin); }
    std::vector<std::uint8_t> bytes() const { return std::vector<std::uint8_t>(begin, end); }
};

/// Handle of one method call in flight.
struct Method_call {
    std::uint32_t id = 0;
};

/// Makes a kind-0 payload of a copy of `bytes`.
inline Serialized_payload make_payload(std::vector<std::uint8_t> bytes) {
    return Serialized_payload(0, std::make_shared<std::vector<std::uint8_t>>(std::move(bytes)));
}

}  // namespace runtime
}  // namespace com
}  // namespace eb
