#pragma once
// Request heads as a server connection receives them, before the HTTP
// library parses them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Nubo {
namespace Net {

/// Follows the bytes of one server connection as they arrive and finds in
/// each request head what the library's parser lets pass unseen: it drops a
/// line without a colon (a "Content-Length 5" just vanishes) and keeps any
/// byte but the colon and the line end in a header name. A head is sound
/// when every line after its request line is a header field whose name is
/// a token (or, after the first field, a folded continuation line
/// beginning with a blank), and it ends with an empty line. Where it ended
/// is kept, so that the parser's end can be compared with it: a head the
/// parser ends elsewhere is not what it seems.
///
/// Heads are looked for from the connection's first byte (after white space,
/// which the parser skips as well) and, once a head is over, only where the
/// connection's user says (`skipToNextHead`): behind the body that head
/// announced. Bytes that arrive behind a head before that are kept (the
/// parser reads at most one buffer ahead) and looked at then.
///
/// Not thread-safe: its owner serialises the calls.
class HeadScanner {
public:
    /// Follows the next `count` bytes of the connection.
    void received(const char* bytes, std::size_t count);

    /// How many bytes the connection has received.
    std::uint64_t receivedCount() const { return m_received; }

    /// Whether the head being read was sound and ended after the
    /// connection's first `end` bytes.
    bool soundHeadEndingAt(std::uint64_t end) const;

    /// The next head begins `bodyLength` bytes behind the end of the last
    /// one. Only after a head ended; otherwise as `stop`.
    void skipToNextHead(std::uint64_t bodyLength);

    /// No head follows: the connection ends, or now carries something else.
    /// Bytes are only counted from here on.
    void stop();

    /// Most bytes kept behind a head: more than the parser ever reads ahead.
    /// A head with more behind it counts as unsound.
    static constexpr std::size_t BEHIND_HEAD_LIMIT = 64 * 1024;

private:
    enum class State {
        Leading,      ///< white space before the request line
        RequestLine,  ///< up to the request line's end
        LineStart,    ///< the first byte of a line after the request line
        Name,         ///< in a header name
        Value,        ///< after the colon, or in a continuation line
        Terminator,   ///< after the carriage return of the empty line
        Ended,        ///< the head is over; what follows waits
        Unsound,      ///< the head is not sound; nothing more is looked at
        Body,         ///< skipping the body of the head before
        Stopped,      ///< no head follows
    };

    void scan(const char* bytes, std::size_t count);
    void step(unsigned char byte);

    State m_state = State::Leading;
    /// Whether the line at hand would be the head's first header line.
    bool m_firstLine = true;
    std::uint64_t m_received = 0;
    /// The connection's bytes looked at or skipped: where the scan stands.
    std::uint64_t m_scanned = 0;
    std::uint64_t m_headEnd = 0;
    std::uint64_t m_bodyLeft = 0;
    /// What arrived behind the head that ended last, not yet looked at.
    std::string m_behindHead;
};

}  // namespace Net
}  // namespace Nubo
