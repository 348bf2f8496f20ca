#pragma once
// Log records of the application's NuBo service classes, written through
// the NuBo library's logger: the level is tested before the text is built,
// and each record begins with the level word of its priority.

#include <string>

#include "Logging/Log.h"

namespace HORAservicenubo {
namespace detail {

void writeNuBoServiceLog(int priority, const char* source, int line, const std::string& text);

}  // namespace detail
}  // namespace HORAservicenubo

#define HORA_NUBO_LOG(priority, text)                                                               \
    do {                                                                                            \
        if (::Logging::Log::IsLogLevelActive(priority)) {                                           \
            ::HORAservicenubo::detail::writeNuBoServiceLog((priority), __FILE__, __LINE__, (text)); \
        }                                                                                           \
    } while (0)
