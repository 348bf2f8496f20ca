#pragma once

#include <exception>
#include <string>

namespace hora {

/// An implausible value; the message is the whole text of the failed rule.
class ValidationException : public std::exception {
public:
    ValidationException() : message_("Validation failed.") {}
    explicit ValidationException(const std::string& message) : message_(message) {}
    ~ValidationException() override = default;

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace hora
