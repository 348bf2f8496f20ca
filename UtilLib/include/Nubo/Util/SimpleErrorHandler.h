#pragma once
// The library's handler of exceptions that escape Poco threads.

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>

namespace Nubo {
namespace Util {

/// Logs connection resets and refusals at debug level (7) and any other
/// Poco exception at error level (3) before handing it to Poco's default
/// handling. Install it with `Poco::ErrorHandler::set`; the installer owns it.
class SimpleErrorHandler : public Poco::ErrorHandler {
public:
    using Poco::ErrorHandler::exception;
    void exception(const Poco::Exception& exc) override;
};

}  // namespace Util
}  // namespace Nubo
