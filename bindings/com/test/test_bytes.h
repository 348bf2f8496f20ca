#pragma once
// Byte vectors written as hexadecimal text in tests.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace hora_test {

/// "00 0A ff" -> {0x00, 0x0A, 0xFF}; whitespace is ignored.
inline std::vector<std::uint8_t> bytes(const std::string& hexText) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hexText);
    std::string token;
    while (in >> token) {
        for (std::size_t i = 0; i + 1 < token.size() + 1; i += 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(token.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

/// Readable form for failure messages.
inline std::string hex(const std::vector<std::uint8_t>& data) {
    std::string text;
    char buf[4];
    for (std::uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        text += buf;
    }
    return text;
}

}  // namespace hora_test
