/*
 * Sets up a fake service for the proxy tests and plugs it into the binding's trait templates.
 * encode and decode convert a list of 32-bit numbers to and from a big-endian count followed by
 * the numbers. The event, method and field trait specializations route each tag to those functions
 * under a fixed index. FakeProxy builds one Field or Method member per tag from the proxy's
 * impl(), so tests call proxy->limit.Set or proxy->Lookup and compare the provider's bytes with
 * encode's output.
 */
#pragma once
// A small service for the runtime tests: event 0 carries a list of 32-bit
// numbers (a 4-byte count, then the numbers, big-endian); method 0 is the
// setter of a field of the same type; method 1 a plain method taking one
// 16-bit number.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/com/internal/proxy/Proxy.h"

namespace fake {

using Numbers = std::vector<std::uint32_t>;

// Writes the count first and then each number, four bytes each; for example {5, 6} gives 00 00 00
// 02 00 00 00 05 00 00 00 06, and an empty list gives just 00 00 00 00.
inline std::vector<std::uint8_t> encode(const Numbers& v) {
    std::vector<std::uint8_t> out;
    auto put = [&out](std::uint32_t x) {
        // Shifts by 24, 16, 8 and 0 and keeps the low byte each time, so the most significant byte
        // comes first.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(x >> s));
    };
    put(static_cast<std::uint32_t>(v.size()));
    for (auto x : v) put(x);
    return out;
}

// Reads [b, e) in the layout encode writes and ignores any bytes after the last number; a short
// buffer throws std::runtime_error and never returns a partial list.
inline Numbers decode(const std::uint8_t* b, const std::uint8_t* e) {
    auto get = [&b, e]() {
        // Every read needs four bytes left, so an empty or truncated buffer throws before any byte
        // is touched.
        if (e - b < 4) throw std::runtime_error("Read beyond the end of the data buffer");
        std::uint32_t x = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        b += 4;
        return x;
    };
    std::uint32_t n = get();
    // Checks that the declared count fits before reading or allocating; comparing remaining/4 with
    // n avoids computing n*4, which could overflow. Example: 00 00 00 02 01 leaves 1 byte, 1/4 = 0
    // < 2, so it throws.
    if (static_cast<std::size_t>(e - b) / 4 < n) throw std::runtime_error("Read beyond the end of the data buffer");
    Numbers v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(get());
    return v;
}

// Tag types only: kName names the service, and value and limit are field tags whose nested structs
// name the accessors the traits below attach to.
struct Service {
    static constexpr const char* kName = "test::Fake";
    struct value {
        struct Get {};
        struct Notify {};
    };
    struct limit {
        struct Set {};
    };
    struct Lookup {};
};

// The what() text carries the 7 that Lookup's error mapping uses; the method tests expect this
// text in the logged exception record.
class App_error : public std::exception {
public:
    const char* what() const noexcept override { return "Fake::App_error::7"; }
};

}  // namespace fake

namespace ac {
namespace com {
namespace cpp_binding {

template <>
struct Service_traits<fake::Service> {
    static constexpr const char* interface_name = fake::Service::kName;
    static connector::Service_interface_description description() { return {1, 3}; }
};

template <>
struct Event_traits<fake::Service::value::Notify> {
    static constexpr std::uint16_t event_index = 0;
    using sample_type = fake::Numbers;
    // The payload is taken by value and decoded with fake::decode, so a malformed sample throws
    // std::runtime_error.
    static sample_type deserialize(std::vector<std::uint8_t> b) { return fake::decode(b.data(), b.data() + b.size()); }
};

// Shared traits for methods whose argument and result are both Numbers; each derived
// specialization adds only its index.
struct Fake_numbers_method {
    using result_type = fake::Numbers;
    static void serialize(std::vector<std::uint8_t>& out, const fake::Numbers& v) {
        auto bytes = fake::encode(v);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    static result_type deserialize(std::vector<std::uint8_t> b) { return fake::decode(b.data(), b.data() + b.size()); }
    // Maps no return code to an application error: it yields null for every code, so a setter
    // never raises App_error.
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char, const std::vector<unsigned char>&) {
        return nullptr;
    }
};

template <>
struct Method_traits<fake::Service::value::Get> : Fake_numbers_method {
    // The getter of field value uses index 2, apart from the setter's 0 and Lookup's 1.
    static constexpr std::uint16_t method_index = 2;
};
template <>
struct Method_traits<fake::Service::limit::Set> : Fake_numbers_method {
    static constexpr std::uint16_t method_index = 0;
};
template <>
struct Method_traits<fake::Service::Lookup> : Fake_numbers_method {
    static constexpr std::uint16_t method_index = 1;
    // Hides the inherited serialize: the 16-bit argument goes out as two bytes, high first, with
    // no count, so 12 becomes 00 0C.
    static void serialize(std::vector<std::uint8_t>& out, std::uint16_t id) {
        out.push_back(static_cast<std::uint8_t>(id >> 8));
        out.push_back(static_cast<std::uint8_t>(id));
    }
    // Only code 7 becomes App_error; any other code yields null.
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char code, const std::vector<unsigned char>&) {
        return code == 7 ? std::make_exception_ptr(fake::App_error()) : nullptr;
    }
};

// Field value has a getter and a notifier but no setter.
template <>
struct Field_traits<fake::Service::value> {
    using value_type = fake::Numbers;
    using Get = fake::Service::value::Get;
    using Set = void;
    using Notify = fake::Service::value::Notify;
};
// Field limit has only a setter, with no getter and no notifier.
template <>
struct Field_traits<fake::Service::limit> {
    using value_type = fake::Numbers;
    using Get = void;
    using Set = fake::Service::limit::Set;
    using Notify = void;
};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace fake {

/// A generated-style proxy of the fake service.
class FakeProxy : public ara::com::internal::proxy::Proxy<Service> {
public:
    // Each member is built from impl() after the base Proxy has been constructed from the handle.
    explicit FakeProxy(const Handle_type& handle)
        : Proxy(handle), limit(impl()), Lookup(impl()), value(impl()) {}

    ara::com::internal::proxy::Field<Service::limit> limit;
    ara::com::internal::proxy::Method<Service::Lookup, Numbers(std::uint16_t)> Lookup;
    ara::com::internal::proxy::Field<Service::value> value;
};

}  // namespace fake
