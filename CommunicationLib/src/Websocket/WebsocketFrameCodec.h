#pragma once
// RFC 6455 framing for the server side: frames are written unmasked and read
// masked, and a frame is accepted by its declared length, never by how much
// of it has arrived.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Nubo {
namespace Net {
namespace WebsocketFrameCodec {

/// The largest payload of a frame or of a joined fragmented message.
constexpr std::size_t MAX_PAYLOAD = 1024 * 1024;

constexpr int FIN = 0x80;
constexpr int OPCODE_CONTINUATION = 0x0;
constexpr int OPCODE_TEXT = 0x1;
constexpr int OPCODE_BINARY = 0x2;
constexpr int OPCODE_CLOSE = 0x8;
constexpr int OPCODE_PING = 0x9;
constexpr int OPCODE_PONG = 0xA;

constexpr std::uint16_t CLOSE_NORMAL = 1000;
constexpr std::uint16_t CLOSE_PROTOCOL_ERROR = 1002;
constexpr std::uint16_t CLOSE_POLICY_VIOLATION = 1008;
constexpr std::uint16_t CLOSE_TOO_BIG = 1009;

/// One unmasked frame with `flags` (FIN bit and opcode) and `payload`.
std::string encode(int flags, const std::string& payload);
/// Appends that frame to `out`.
void appendEncoded(std::string& out, int flags, const std::string& payload);
/// The size of the frame `encode` makes of a payload of `length` bytes.
std::size_t encodedSize(std::size_t length);
/// A close frame carrying `code`.
std::string encodeClose(std::uint16_t code);

struct Frame {
    int flags = 0;  ///< FIN bit and opcode, as received
    std::string payload;
};

enum class ParseResult {
    Incomplete,     ///< more bytes are needed
    Complete,       ///< `frame` holds the next frame; `offset` is past it
    ProtocolError,  ///< not a valid client frame: close with 1002
    TooBig,         ///< declared payload above MAX_PAYLOAD: close with 1009
};

/// Reads the frame that starts at `offset` of `buffer`; when it is complete,
/// `offset` moves past it. The buffer itself is left as it is, so a batch of
/// frames costs one pass over its bytes and the caller erases the consumed
/// part once. Client frames must be masked, use no reserved bits or opcodes,
/// and control frames must be final and carry at most 125 bytes.
ParseResult parse(const std::string& buffer, std::size_t& offset, Frame& frame);

}  // namespace WebsocketFrameCodec
}  // namespace Net
}  // namespace Nubo
