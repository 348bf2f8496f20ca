/*
 * Splits text at each occurrence of a delimiter string, keeping empty pieces.
 */
#include "zd/StringUtils.h"

namespace zd {

std::vector<std::string> splitString(std::string text, std::string delimiter) {
    std::vector<std::string> parts;
    if (delimiter.empty()) {
        // An empty delimiter would match everywhere without consuming text.
        parts.push_back(std::move(text));
        return parts;
    }
    // For example "a,,b," with "," gives "a", "", "b", ""; text without the delimiter, or empty
    // text, gives one element.
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(delimiter, start)) != std::string::npos;
         start = found + delimiter.size()) {
        parts.push_back(text.substr(start, found - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace zd
