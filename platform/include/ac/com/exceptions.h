/*
 * Exception types of the communication binding, all derived from Infrastructure_exception and so
 * from std::logic_error; catching either base catches every one. Transport_exception and
 * Service_not_available_exception carry fixed texts, while the argument and state exceptions take
 * the caller's message.
 */
#pragma once
// Exceptions of the communication binding.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ac {
namespace com {

class Infrastructure_exception : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Transport_exception : public Infrastructure_exception {
public:
    // what() is always "Transport exception", so the one-byte code from error_code() is the only
    // detail that tells transport failures apart.
    explicit Transport_exception(std::uint8_t error_code)
        : Infrastructure_exception("Transport exception"), m_error_code(error_code) {}
    std::uint8_t error_code() const noexcept { return m_error_code; }

private:
    std::uint8_t m_error_code;
};

class Service_not_available_exception : public Infrastructure_exception {
public:
    Service_not_available_exception() : Infrastructure_exception("Service not available exception") {}
};

class Invalid_argument_exception : public Infrastructure_exception {
public:
    using Infrastructure_exception::Infrastructure_exception;
};

class Illegal_state_exception : public Infrastructure_exception {
public:
    using Infrastructure_exception::Infrastructure_exception;
};

}  // namespace com
}  // namespace ac
