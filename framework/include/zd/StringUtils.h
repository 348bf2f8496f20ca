#pragma once
// Text helpers.

#include <string>
#include <vector>

namespace zd {

/// Splits `text` at every occurrence of `delimiter`. Leading, trailing or
/// doubled delimiters give empty elements; a text without the delimiter (or
/// an empty delimiter) gives the text as the only element.
std::vector<std::string> splitString(std::string text, std::string delimiter);

}  // namespace zd
