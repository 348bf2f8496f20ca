#pragma once
// The key-management service: certificates, keys and data by type id. Every
// method takes the untagged 16-bit `typeId`; application errors come back as
// the error classes below.

#include <cstdint>
#include <exception>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"

namespace lokk {
namespace interfaces {
namespace typeidaccess {

namespace detail {

/// Code, empty payload and constructors shared by the error classes.
template <std::uint8_t Code>
class Lokk_error : public ac::com::cpp_binding::Application_error_exception {
public:
    static constexpr std::uint8_t code = Code;
    Lokk_error() = default;
    /// The reply's payload carries nothing for these errors and is ignored.
    explicit Lokk_error(const std::vector<std::uint8_t>& /*payload*/) {}
    std::uint8_t error() const noexcept override { return Code; }
    void serialize(ac::com::someip::serialization::Serializer& /*serializer*/) const override {}
};

}  // namespace detail

class TypeIdAccess {
public:
    static constexpr const char* service_name = "lokk::interfaces::typeidaccess::TypeIdAccess";

#define HORA_LOKK_ERROR(NAME, CODE)                                                              \
    class NAME final : public detail::Lokk_error<CODE> {                                         \
    public:                                                                                      \
        using detail::Lokk_error<CODE>::Lokk_error;                                              \
        const char* what() const noexcept override { return "TypeIdAccess::" #NAME "::" #CODE; } \
    };
    HORA_LOKK_ERROR(LOKK_ERROR_GENERAL, 1)
    HORA_LOKK_ERROR(LOKK_ERROR_INVALID_TYPEID, 20)
    HORA_LOKK_ERROR(LOKK_ERROR_TYPEID_NOT_SUPPORTED, 21)
    HORA_LOKK_ERROR(LOKK_ERROR_CORRUPTED_KEY_DATA, 22)
    HORA_LOKK_ERROR(LOKK_ERROR_BUSY, 23)
    HORA_LOKK_ERROR(LOKK_ERROR_UNEXPECTED_GENUS, 27)
    HORA_LOKK_ERROR(LOKK_ERROR_CRYPTO_E_BUSY, 50)
    HORA_LOKK_ERROR(LOKK_ERROR_CRYPTO_E_QUEUE_FULL, 51)
#undef HORA_LOKK_ERROR

    struct GetCertificate {
        static constexpr std::uint16_t index = 0;
        /// Untagged on the wire: the 4-byte length, then the bytes.
        struct Output {
            static constexpr bool is_generated_type = true;
            std::vector<std::uint8_t> certificate;

            template <class Visitor>
            void visit_untagged(Visitor&& visitor) {
                visitor(certificate);
            }
            template <class Visitor>
            void visit_untagged(Visitor&& visitor) const {
                visitor(certificate);
            }
            bool operator==(const Output& other) const { return certificate == other.certificate; }
        };
        /// The error of `code`, or an empty pointer when `code` is none of this method's errors.
        static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                  const std::vector<std::uint8_t>& payload);
    };
    // The outputs of the following methods are not used by this program.
    struct GetData {
        static constexpr std::uint16_t index = 1;
        struct Output {};
        static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                  const std::vector<std::uint8_t>& payload);
    };
    struct GetKey {
        static constexpr std::uint16_t index = 2;
        struct Output {};
        static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                  const std::vector<std::uint8_t>& payload);
    };
    struct GetMetaData {
        static constexpr std::uint16_t index = 3;
        struct Output {};
        static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                  const std::vector<std::uint8_t>& payload);
    };
    struct IsTypeIdReady {
        static constexpr std::uint16_t index = 4;
        static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t code,
                                                                  const std::vector<std::uint8_t>& payload);
    };
};

}  // namespace typeidaccess
}  // namespace interfaces
}  // namespace lokk
