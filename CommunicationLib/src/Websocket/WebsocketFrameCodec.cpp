/*
 * Builds server-side WebSocket frames and reads client frames. encodedSize predicts exactly what
 * appendEncoded writes, so encode reserves its string once. parse checks one frame at a
 * caller-held offset and moves that offset only on Complete, so a caller can loop over a buffer
 * and erase the consumed bytes once.
 */
#include "WebsocketFrameCodec.h"

namespace Nubo {
namespace Net {
namespace WebsocketFrameCodec {

std::size_t encodedSize(std::size_t length) {
    // Header by length: 125 bytes takes 2, 126 to 65535 take 4 (two length bytes), larger takes 10
    // (eight length bytes); a 200-byte payload gives 204.
    const std::size_t header = length < 126 ? 2 : (length <= 0xFFFF ? 4 : 10);
    return header + length;
}

void appendEncoded(std::string& out, int flags, const std::string& payload) {
    out.push_back(static_cast<char>(flags & 0xFF));
    const std::uint64_t length = payload.size();
    if (length < 126) {
        // The mask bit stays clear because server frames are unmasked; lengths below 126 fit the
        // second byte.
        out.push_back(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>((length >> 8) & 0xFF));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        // The eight length bytes go out most significant first, as the 127 marker requires.
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    out += payload;
}

std::string encode(int flags, const std::string& payload) {
    std::string out;
    out.reserve(encodedSize(payload.size()));
    appendEncoded(out, flags, payload);
    return out;
}

std::string encodeClose(std::uint16_t code) {
    std::string payload;
    // The code is written high byte first.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    return encode(FIN | OPCODE_CLOSE, payload);
}

ParseResult parse(const std::string& buffer, std::size_t& offset, Frame& frame) {
    if (offset > buffer.size()) return ParseResult::Incomplete;
    const std::size_t size = buffer.size() - offset;
    if (size < 2) return ParseResult::Incomplete;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data() + offset);
    const int first = bytes[0];
    const int opcode = first & 0x0F;
    // Any reserved bit makes the frame invalid.
    if ((first & 0x70) != 0) return ParseResult::ProtocolError;
    const bool control = (opcode & 0x08) != 0;
    // Opcodes 3 to 7 and anything above PONG are rejected.
    if ((opcode > OPCODE_BINARY && opcode < OPCODE_CLOSE) || opcode > OPCODE_PONG) return ParseResult::ProtocolError;
    if ((bytes[1] & 0x80) == 0) return ParseResult::ProtocolError;

    std::size_t header = 2;
    std::uint64_t length = bytes[1] & 0x7F;
    if (length == 126) {
        if (size < 4) return ParseResult::Incomplete;
        length = (static_cast<std::uint64_t>(bytes[2]) << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (size < 10) return ParseResult::Incomplete;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
        header = 10;
    }
    if (control && (length > 125 || (first & FIN) == 0)) return ParseResult::ProtocolError;
    // This check comes before the size_t cast and the total, so a huge 64-bit length cannot wrap
    // the sum below.
    if (length > MAX_PAYLOAD) return ParseResult::TooBig;

    // The total counts the four mask bytes between the header and the payload.
    const std::size_t total = header + 4 + static_cast<std::size_t>(length);
    if (size < total) return ParseResult::Incomplete;
    const unsigned char* mask = bytes + header;
    frame.flags = first;
    frame.payload.assign(reinterpret_cast<const char*>(bytes) + header + 4, static_cast<std::size_t>(length));
    // Each byte is XORed with mask byte i modulo 4 to unmask it.
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
    offset += total;
    return ParseResult::Complete;
}

}  // namespace WebsocketFrameCodec
}  // namespace Net
}  // namespace Nubo
