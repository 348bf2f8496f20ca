/*
 * Parses and formats UUIDs in their 36-character hyphenated text form and generates random
 * version-4 UUIDs from one process-wide seeded generator.
 */
#include "zd/Uuid.h"

#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>

#include "zd/UuidGenerator.h"

namespace zd {

namespace {

// 32 hex digits plus 4 hyphens.
constexpr std::size_t UUID_TEXT_LENGTH = 36;

std::uint8_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    // Any character outside 0-9, a-f and A-F makes parsing fail with std::exception.
    throw std::exception();
}

// Hyphen positions of the 8-4-4-4-12 layout.
bool isSeparatorPosition(std::size_t pos) { return pos == 8 || pos == 13 || pos == 18 || pos == 23; }

std::string formatUuid(const std::array<std::uint8_t, 16>& bytes) {
    std::string text;
    text.reserve(UUID_TEXT_LENGTH);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += convertToHexString<unsigned char>(bytes[i], 2);
        // A hyphen after bytes 3, 5, 7 and 9 produces the 8-4-4-4-12 groups.
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

}  // namespace

Uuid convertToUuid(const std::string& text) {
    // Length is checked first, so the pair reads at pos and pos + 1 stay inside the text.
    if (text.size() != UUID_TEXT_LENGTH) throw std::runtime_error("UUID string to short/long!");
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t pos = 0; pos < UUID_TEXT_LENGTH;) {
        if (isSeparatorPosition(pos)) {
            ++pos;
            continue;
        }
        // The first character is the high nibble, so "3f" becomes 0x3F.
        uuid.bytes[byte++] = static_cast<std::uint8_t>((hexDigit(text[pos]) << 4) | hexDigit(text[pos + 1]));
        pos += 2;
    }
    return uuid;
}

std::string convertToString(const Uuid& uuid) { return formatUuid(uuid.bytes); }

std::string UuidGenerator::generateUuid() {
    // One generator for the process, seeded once; the lock makes concurrent
    // callers safe.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<unsigned int> distribution(0, 255);

    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(distribution(generator));
    }
    // Sets the version nibble to 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);
    // Sets the top two bits of byte 8 to binary 10, the variant the version-4 layout uses.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
    return formatUuid(bytes);
}

}  // namespace zd
