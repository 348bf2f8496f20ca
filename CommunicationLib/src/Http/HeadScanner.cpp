/*
 * Follows a byte stream of HTTP requests, fed in chunks, with a small state machine that finds
 * where each request head ends without keeping the head itself. A head is optional whitespace, a
 * request line up to LF, header lines made of a token name, a colon and a value (with folded
 * continuations), and an empty line of LF or CRLF. Anything else makes the scan Unsound. Bytes
 * after a finished head are buffered until skipToNextHead gives the body length; it then skips
 * that many bytes and scans the buffer again for the next head.
 */
#include "HeadScanner.h"

#include <algorithm>

#include "HttpToken.h"

namespace Nubo {
namespace Net {

namespace {

/// The white space the parser skips before a request line.
bool isSkippedSpace(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

void HeadScanner::received(const char* bytes, std::size_t count) {
    m_received += count;
    scan(bytes, count);
}

// Example: for "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the final LF is byte 27, so only an end of 27
// is accepted.
bool HeadScanner::soundHeadEndingAt(std::uint64_t end) const {
    return m_state == State::Ended && m_headEnd == end;
}

void HeadScanner::skipToNextHead(std::uint64_t bodyLength) {
    if (m_state != State::Ended) {
        stop();
        return;
    }
    m_bodyLeft = bodyLength;
    // A zero-length body goes straight back to looking for the next request line.
    m_state = bodyLength > 0 ? State::Body : State::Leading;
    std::string behind;
    behind.swap(m_behindHead);
    // The buffer is swapped out first, because the scan may append to m_behindHead again if
    // another head ends inside it.
    scan(behind.data(), behind.size());
}

void HeadScanner::stop() {
    m_state = State::Stopped;
    std::string().swap(m_behindHead);
}

void HeadScanner::scan(const char* bytes, std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        switch (m_state) {
            case State::Stopped:
            case State::Unsound:
                return;
            case State::Ended:
                // Going over BEHIND_HEAD_LIMIT makes the scan Unsound, a state no shown path
                // leaves except Stopped, and frees the buffer instead of letting it grow.
                if (m_behindHead.size() + (count - at) > BEHIND_HEAD_LIMIT) {
                    m_state = State::Unsound;
                    std::string().swap(m_behindHead);
                    return;
                }
                m_behindHead.append(bytes + at, count - at);
                return;
            case State::Body: {
                // Body bytes are skipped in whole runs and still counted in m_scanned, so head
                // ends are positions in the whole stream.
                const std::size_t skipped =
                    static_cast<std::size_t>(std::min<std::uint64_t>(m_bodyLeft, count - at));
                at += skipped;
                m_scanned += skipped;
                m_bodyLeft -= skipped;
                if (m_bodyLeft == 0) m_state = State::Leading;
                break;
            }
            default:
                step(static_cast<unsigned char>(bytes[at]));
                ++at;
                ++m_scanned;
                // The end is recorded as the count just past the byte that completed the head,
                // which is its final LF.
                if (m_state == State::Ended) m_headEnd = m_scanned;
        }
    }
}

void HeadScanner::step(unsigned char byte) {
    switch (m_state) {
        case State::Leading:
            // The first non-blank byte belongs to the request line, whose content is not checked.
            if (!isSkippedSpace(byte)) m_state = State::RequestLine;
            return;
        case State::RequestLine:
            if (byte == '\n') {
                m_state = State::LineStart;
                m_firstLine = true;
            }
            return;
        case State::LineStart:
            if (byte == '\r') {
                m_state = State::Terminator;
            } else if (byte == '\n') {
                m_state = State::Ended;
            } else if (byte == ' ' || byte == '\t') {
                // A folded line continues the field before; right after the
                // request line there is none, and the parser makes the
                // blank part of a name.
                m_state = m_firstLine ? State::Unsound : State::Value;
            } else {
                // An empty name (a line that begins with the colon) is no
                // token either.
                m_state = isTokenByte(byte) ? State::Name : State::Unsound;
            }
            return;
        case State::Name:
            // A line end here is a line without a colon.
            if (byte == ':') {
                m_state = State::Value;
            } else if (!isTokenByte(byte)) {
                m_state = State::Unsound;
            }
            return;
        case State::Value:
            if (byte == '\n') {
                m_state = State::LineStart;
                m_firstLine = false;
            }
            return;
        case State::Terminator:
            // A CR at the start of a line must be followed directly by LF to end the head.
            m_state = byte == '\n' ? State::Ended : State::Unsound;
            return;
        default:
            return;
    }
}

}  // namespace Net
}  // namespace Nubo
