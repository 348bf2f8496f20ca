/*
 * setThreadName ignores both arguments and always reports success.
 */
#include "DebugUtils.h"

namespace DebugUtils {

bool setThreadName(const std::string&, const std::string&) { return true; }

}  // namespace DebugUtils
