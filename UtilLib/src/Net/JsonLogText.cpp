#include "Nubo/Net/JsonLogText.h"

#include <cctype>
#include <cstddef>

#include "Nubo/Net/HttpLogText.h"

namespace Nubo {
namespace Net {

namespace {

const std::string SECRET_MEMBER = "authorization";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The position after the string that starts with the quote at `start`:
/// after its closing quote, or the end of the text when it has none.
std::size_t stringEnd(const std::string& text, std::size_t start) {
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

/// Whether the string between the quotes at `start` and `end - 1` names the
/// secret member once its escapes are read as a JSON parser reads them.
bool namesSecret(const std::string& text, std::size_t start, std::size_t end) {
    std::size_t matched = 0;
    for (std::size_t i = start + 1; i + 1 < end; ++i) {
        char c = text[i];
        if (c == '\\') {
            if (++i + 1 >= end) return false;
            const char escaped = text[i];
            if (escaped == '"' || escaped == '\\' || escaped == '/') {
                c = escaped;
            } else if (escaped == 'u') {
                if (i + 4 >= end) return false;
                int code = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    const int digit = hexValue(text[i + k]);
                    if (digit < 0) return false;
                    code = code * 16 + digit;
                }
                if (code >= 0x80) return false;  // no letter of the name
                c = static_cast<char>(code);
                i += 4;
            } else {
                return false;  // a control character
            }
        }
        if (matched == SECRET_MEMBER.size() ||
            std::tolower(static_cast<unsigned char>(c)) != SECRET_MEMBER[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == SECRET_MEMBER.size();
}

/// The position after the value that starts at `start`: a string, an object
/// or array with everything nested in it, or else everything up to the next
/// ',', '}', ']' or line break. The end of the text ends any of them.
std::size_t valueEnd(const std::string& text, std::size_t start) {
    if (start >= text.size()) return start;
    const char first = text[start];
    if (first == '"') return stringEnd(text, start);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = start; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    std::size_t i = start;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '\n' &&
           text[i] != '\r') {
        ++i;
    }
    return i;
}

}  // namespace

std::string jsonTextForLog(const std::string& text) {
    static const std::string hidden = "\"" + std::string(HIDDEN_LOG_VALUE) + "\"";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t start = i;
        i = stringEnd(text, start);
        out.append(text, start, i - start);
        if (!namesSecret(text, start, i)) continue;
        std::size_t colon = i;
        while (colon < text.size() && isSpace(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != ':') continue;
        std::size_t value = colon + 1;
        while (value < text.size() && isSpace(text[value])) ++value;
        out.append(text, i, value - i);
        out += hidden;
        i = valueEnd(text, value);
    }
    return out;
}

}  // namespace Net
}  // namespace Nubo
