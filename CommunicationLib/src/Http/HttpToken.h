#pragma once
// The bytes of an HTTP token, the form of every header name.

#include <string>
#include <string_view>

namespace Nubo {
namespace Net {

/// Whether `byte` may stand in a token: a letter, a digit or one of
/// !#$%&'*+-.^_`|~ (no control, white space, separator or byte above 0x7F).
inline bool isTokenByte(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(byte)) != std::string_view::npos;
}

/// Whether `text` is a token: at least one byte, each a token byte.
inline bool isToken(const std::string& text) {
    if (text.empty()) return false;
    for (const char byte : text) {
        if (!isTokenByte(static_cast<unsigned char>(byte))) return false;
    }
    return true;
}

}  // namespace Net
}  // namespace Nubo
