#pragma once
// What the four UDS data identifier services have in common: both methods
// take the caller's map of texts, `Read` answers the identifier's bytes in a
// result record, and `Read` alone may fail with the application error
// `UDSServiceFailed` (return code 2, one byte: the UDS response code).
//
// A service interface `I` names itself with `service_name` and the text of
// its error with `uds_service_failed_text`, and picks its `Read` result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "ac/dm/types.h"

namespace krg {
namespace services {
namespace diag {

/// The argument of `Cancel` and `Read`; the services give its entries no meaning.
using MetaInfo = std::map<std::string, std::string>;

/// The error class of `Read` of interface `I`.
template <class I>
class Uds_service_failed : public ac::com::cpp_binding::Application_error_exception {
public:
    static constexpr std::uint8_t kErrorCode = 2;

    explicit Uds_service_failed(ac::dm::types::UDSResponseCodeType code = 0) noexcept : m_code(code) {}
    /// The code is the payload's first byte; further bytes are ignored.
    /// std::out_of_range for an empty payload.
    explicit Uds_service_failed(const std::vector<std::uint8_t>& payload) {
        if (payload.empty()) throw std::out_of_range("Read beyond the end of the data buffer");
        m_code = payload.front();
    }

    const char* what() const noexcept override { return I::uds_service_failed_text; }
    std::uint8_t error() const noexcept override { return kErrorCode; }
    void serialize(ac::com::someip::serialization::Serializer& serializer) const override {
        serializer.serialize(static_cast<std::uint8_t>(m_code));
    }
    ac::dm::types::UDSResponseCodeType code() const noexcept { return m_code; }

private:
    ac::dm::types::UDSResponseCodeType m_code;
};

/// `Read::Output` of 0447: exactly nine bytes.
struct Fixed_record_output {
    static constexpr bool is_generated_type = true;
    /// Reply buffer reserved before encoding.
    static constexpr std::size_t kReplyCapacity = 9;

    std::array<std::uint8_t, 9> dataRecord{};

    template <class V>
    void visit_untagged(V&& visitor) const {
        visitor(dataRecord);
    }
    bool operator==(const Fixed_record_output& o) const { return dataRecord == o.dataRecord; }
};

/// `Read::Output` of 1186, 1187 and 1188: the number of elements of the set
/// behind the identifier and the (possibly cut) entries.
struct Counted_record_output {
    static constexpr bool is_generated_type = true;
    static constexpr std::size_t kReplyCapacity = 32;

    std::uint8_t count = 0;
    std::vector<std::uint8_t> dataRecord;

    template <class V>
    void visit_untagged(V&& visitor) const {
        visitor(count);
        visitor(dataRecord);
    }
    bool operator==(const Counted_record_output& o) const { return count == o.count && dataRecord == o.dataRecord; }
};

/// Method index 0: no result, no application error.
struct Cancel_method {
    static constexpr std::uint16_t index = 0;
    using Output = void;
    static constexpr std::size_t kReplyCapacity = 0;
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char /*errorCode*/,
                                                              const std::vector<unsigned char>& /*payload*/) {
        return nullptr;
    }
};

/// Method index 1 of interface `I` with result `O`.
template <class I, class O>
struct Read_method {
    static constexpr std::uint16_t index = 1;
    using Output = O;
    static constexpr std::size_t kReplyCapacity = O::kReplyCapacity;
    /// Code 2: the interface's `UDSServiceFailed` built from the payload (its
    /// std::out_of_range for an empty payload passes on); other codes: none.
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char errorCode,
                                                              const std::vector<unsigned char>& payload) {
        if (errorCode != Uds_service_failed<I>::kErrorCode) return nullptr;
        return std::make_exception_ptr(Uds_service_failed<I>(payload));
    }
};

}  // namespace diag
}  // namespace services
}  // namespace krg
