#pragma once
// Element descriptions for the generated services, built from their tag
// types (`index`, `GetApplicationErrorExceptionPtr`) and the SOME/IP codec.

#include <cstdint>
#include <exception>
#include <vector>

#include "ac/com/cpp_binding/traits.h"
#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

/// A notified field whose samples are arrays of records.
template <class Notify, class Sample>
struct Tlv_event_traits {
    static constexpr std::uint16_t event_index = Notify::index;
    using sample_type = Sample;
    static Sample deserialize(std::vector<std::uint8_t> bytes) {
        Sample sample;
        someip::serialization::Deserializer(std::move(bytes)).deserialize(sample);
        return sample;
    }
};

/// A field's Get or Set: the value goes out and comes back as a sample.
template <class Tag, class Value>
struct Tlv_field_method_traits {
    static constexpr std::uint16_t method_index = Tag::index;
    static void serialize(std::vector<std::uint8_t>& out, const Value& value) {
        someip::serialization::Serializer(out).serialize(value);
    }
    static Value deserialize(std::vector<std::uint8_t> bytes) {
        Value value;
        someip::serialization::Deserializer(std::move(bytes)).deserialize(value);
        return value;
    }
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char code,
                                                              const std::vector<unsigned char>& payload) {
        return Tag::GetApplicationErrorExceptionPtr(code, payload);
    }
};

/// A method with untagged arguments (numbers, or records preceded by their
/// length field) and an untagged result record.
template <class Tag, class Output>
struct Untagged_method_traits {
    static constexpr std::uint16_t method_index = Tag::index;
    template <class... Args>
    static void serialize(std::vector<std::uint8_t>& out, const Args&... arguments) {
        someip::serialization::Serializer serializer(out);
        (serializer(arguments), ...);
    }
    static Output deserialize(std::vector<std::uint8_t> bytes) {
        Output output;
        someip::serialization::Deserializer(std::move(bytes)).deserialize(output);
        return output;
    }
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char code,
                                                              const std::vector<unsigned char>& payload) {
        return Tag::GetApplicationErrorExceptionPtr(code, payload);
    }
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

// The traits of one field F of a generated service S (written inside
// namespace ac::com::cpp_binding): a field with Get and notifier, or a field
// with Set only.
#define HORA_TLV_NOTIFIED_FIELD(S, F)                                                                     \
    template <>                                                                                           \
    struct Event_traits<S::F::Notify> : proxy::Tlv_event_traits<S::F::Notify, S::F::value_type> {};       \
    template <>                                                                                           \
    struct Method_traits<S::F::Get> : proxy::Tlv_field_method_traits<S::F::Get, S::F::value_type> {};     \
    template <>                                                                                           \
    struct Field_traits<S::F> {                                                                           \
        using value_type = S::F::value_type;                                                              \
        using Get = S::F::Get;                                                                            \
        using Set = void;                                                                                 \
        using Notify = S::F::Notify;                                                                      \
    };

#define HORA_TLV_SET_FIELD(S, F)                                                                          \
    template <>                                                                                           \
    struct Method_traits<S::F::Set> : proxy::Tlv_field_method_traits<S::F::Set, S::F::value_type> {};     \
    template <>                                                                                           \
    struct Field_traits<S::F> {                                                                           \
        using value_type = S::F::value_type;                                                              \
        using Get = void;                                                                                 \
        using Set = S::F::Set;                                                                            \
        using Notify = void;                                                                              \
    };
