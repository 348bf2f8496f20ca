#pragma once
// Log records of this library: the level is tested before the text is built,
// and each record begins with the level word of its priority.

#include <string>

#include "Logging/Log.h"

namespace Nubo {
namespace detail {

/// Writes one record through the library logger: prefix, level word, text.
void writeLibraryLog(int priority, const char* source, int line, const std::string& text);

}  // namespace detail
}  // namespace Nubo

#define NUBOLIB_LOG(priority, source, text)                                          \
    do {                                                                             \
        if (::Logging::Log::IsLogLevelActive(priority)) {                            \
            ::Nubo::detail::writeLibraryLog((priority), (source), __LINE__, (text)); \
        }                                                                            \
    } while (0)
