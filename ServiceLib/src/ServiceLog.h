#pragma once
// Log records of the service run time: the level is tested before the text
// is built, and each record begins with the level word of its priority.

#include <string>

#include "Logging/Log.h"

namespace Nubo {
namespace Service {
namespace detail {

/// Writes one record through the library logger: prefix, level word, text.
void writeServiceLog(int priority, const char* source, int line, const std::string& text);

}  // namespace detail

/// Inside a handler: the text of the exception being handled (the display
/// text of a `Poco::Exception`, `what` of another `std::exception`, else
/// "unknown exception").
std::string handledExceptionText();
}  // namespace Service
}  // namespace Nubo

#define SERVICE_LOG(priority, text)                                                          \
    do {                                                                                     \
        if (::Logging::Log::IsLogLevelActive(priority)) {                                    \
            ::Nubo::Service::detail::writeServiceLog((priority), __FILE__, __LINE__, (text)); \
        }                                                                                    \
    } while (0)
