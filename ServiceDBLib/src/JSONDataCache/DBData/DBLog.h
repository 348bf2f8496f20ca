#pragma once
// Log records of the service database: the level is tested before the text
// is built, and each record begins with the level word of its priority.

#include <string>

#include "Logging/Log.h"

namespace Nubo {
namespace DBData {
namespace detail {

/// Writes one record through the library logger: prefix, level word, text.
void writeDBLog(int priority, const char* source, int line, const std::string& text);

}  // namespace detail
}  // namespace DBData
}  // namespace Nubo

#define SERVICEDB_LOG(priority, text)                                                         \
    do {                                                                                      \
        if (::Logging::Log::IsLogLevelActive(priority)) {                                     \
            ::Nubo::DBData::detail::writeDBLog((priority), __FILE__, __LINE__, (text));       \
        }                                                                                     \
    } while (0)

#define DB_LOG_ERROR(text) SERVICEDB_LOG(3, text)
#define DB_LOG_WARNING(text) SERVICEDB_LOG(4, text)
#define DB_LOG_DEBUG(text) SERVICEDB_LOG(7, text)
#define DB_LOG_TRACE(text) SERVICEDB_LOG(8, text)
