#pragma once
// The failure of an operation that was retried until its tries ran out.

#include <exception>
#include <string>

namespace zd {

class RetryFailedException : public std::exception {
public:
    RetryFailedException() : message("Retry policy failed, number of retries exceeded.") {}
    explicit RetryFailedException(const std::string& text) : message(text) {}

    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

}  // namespace zd
