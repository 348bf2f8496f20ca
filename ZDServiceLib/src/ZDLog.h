#pragma once
// Log records of this library: the level is tested before the text is
// built, and each record begins with the level word of its priority.

#include <string>

#include "Logging/Log.h"

namespace Nubo {
namespace ZDService {
namespace detail {

void writeZDLog(int priority, const std::string& text, const char* file, int line);

}  // namespace detail
}  // namespace ZDService
}  // namespace Nubo

#define ZD_LOG(priority, text)                                                             \
    do {                                                                                   \
        if (::Logging::Log::IsLogLevelActive(priority))                                    \
            ::Nubo::ZDService::detail::writeZDLog((priority), (text), __FILE__, __LINE__); \
    } while (0)
