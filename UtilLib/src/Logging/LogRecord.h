#pragma once
// Writes one record of the library's own code in the form every call site
// uses: level test, prefix, level word, text.

#include <string>

namespace Logging {

void writeRecord(int priority, const std::string& text, const char* file, int line);

}  // namespace Logging

#define NUBO_LOG(priority, text) ::Logging::writeRecord((priority), (text), __FILE__, __LINE__)
