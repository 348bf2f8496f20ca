#pragma once
// HTTP/1.1 as raw bytes on one loopback connection, for tests of what goes
// over the wire: request texts written by hand, answers split off what
// arrives, and whether the server ended the connection.

#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

namespace net_testing {

/// The text of one request; `fields` each without the line end.
inline std::string requestText(const std::string& method, const std::string& target,
                               const std::vector<std::string>& fields, const std::string& body = std::string()) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: [::1]\r\n";
    for (const std::string& field : fields) text += field + "\r\n";
    return text + "\r\n" + body;
}

inline std::string lengthField(const std::string& body) { return "Content-Length: " + std::to_string(body.size()); }

/// One answer as it came over the connection.
struct RawAnswer {
    int status = 0;
    std::string connection;  ///< the "Connection" field, lower case
    std::string body;
};

/// Takes the first whole answer off `bytes`; false while it is incomplete
/// (or no answer). Answers without a Content-Length have no body; a HEAD
/// answer has none whatever its length says.
inline bool takeAnswer(std::string& bytes, bool head, RawAnswer& answer) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || bytes.compare(0, 9, "HTTP/1.1 ") != 0) return false;
    answer = RawAnswer();
    answer.status = Poco::NumberParser::parse(bytes.substr(9, 3));
    std::size_t length = 0;
    for (std::size_t line = bytes.find("\r\n") + 2; line < end;) {
        const std::size_t next = bytes.find("\r\n", line);
        const std::string field = bytes.substr(line, next - line);
        const std::size_t colon = field.find(':');
        const std::string name = Poco::toLower(field.substr(0, colon));
        const std::string value = Poco::trim(field.substr(colon + 1));
        if (name == "content-length") length = Poco::NumberParser::parseUnsigned(value);
        if (name == "connection") answer.connection = Poco::toLower(value);
        line = next + 2;
    }
    if (head) length = 0;
    if (bytes.size() < end + 4 + length) return false;
    answer.body = bytes.substr(end + 4, length);
    bytes.erase(0, end + 4 + length);
    return true;
}

/// A client connection to [::1]:`port` that waits at most 5 s for bytes.
inline Poco::Net::StreamSocket connectRaw(unsigned short port) {
    Poco::Net::StreamSocket client(Poco::Net::SocketAddress("::1", port));
    client.setReceiveTimeout(Poco::Timespan(5, 0));
    return client;
}

/// What a client saw on one connection.
struct Exchange {
    std::vector<RawAnswer> answers;  ///< none of them to HEAD
    std::string rest;                ///< bytes that are no whole answer
    bool closed = false;             ///< the server ended the connection
};

/// Sends `text` on a new connection, shuts the client's sending side when
/// `halfClose` says so, and reads until the server closes the connection or
/// sends nothing more for 5 s.
inline Exchange exchangeUntilClosed(unsigned short port, const std::string& text, bool halfClose = false) {
    Poco::Net::StreamSocket client = connectRaw(port);
    client.sendBytes(text.data(), static_cast<int>(text.size()));
    if (halfClose) client.shutdownSend();
    Exchange seen;
    std::string bytes;
    char block[4096];
    try {
        for (int got; (got = client.receiveBytes(block, sizeof block)) > 0;) bytes.append(block, got);
        seen.closed = true;
    } catch (const Poco::Net::ConnectionResetException&) {
        seen.closed = true;  // closed with bytes of the request unread
    } catch (const Poco::TimeoutException&) {
    }
    for (RawAnswer answer; takeAnswer(bytes, false, answer);) seen.answers.push_back(answer);
    seen.rest = bytes;
    return seen;
}

/// Reads the next whole answer off `client`, keeping what follows it in
/// `bytes`; throws when the server closes the connection first.
inline RawAnswer nextAnswer(Poco::Net::StreamSocket& client, std::string& bytes, bool head = false) {
    RawAnswer answer;
    char block[4096];
    while (!takeAnswer(bytes, head, answer)) {
        const int got = client.receiveBytes(block, sizeof block);
        if (got <= 0) throw Poco::Net::ConnectionResetException("closed by the server");
        bytes.append(block, got);
    }
    return answer;
}

}  // namespace net_testing
