#pragma once
// Base of the application errors a method may answer with: a fixed text, a
// one-byte return code and a payload (none for the errors of this program).

#include <cstdint>
#include <exception>
#include <vector>

#include "ac/com/someip/serialization/Serializer.h"

namespace ac {
namespace com {
namespace cpp_binding {

class Application_error_exception : public std::exception {
public:
    ~Application_error_exception() override = default;
    const char* what() const noexcept override = 0;
    /// The return code of the reply that carries the error.
    virtual std::uint8_t error() const noexcept = 0;
    /// Writes the error's payload.
    virtual void serialize(someip::serialization::Serializer& serializer) const = 0;
};

/// Application-error lookup of a method without application errors: every
/// code yields an empty pointer.
struct No_application_errors {
    static std::exception_ptr GetApplicationErrorExceptionPtr(std::uint8_t /*code*/,
                                                              const std::vector<std::uint8_t>& /*payload*/) {
        return nullptr;
    }
};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
