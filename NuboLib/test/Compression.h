/*
 * Two inline helpers, compress and inflate, turn text into compressed bytes in memory and back
 * again with Poco's deflating and inflating streams; the stream type chooses gzip or zlib framing.
 */
#pragma once
// zlib and gzip texts for the body-coding tests.

#include <sstream>
#include <string>

#include <Poco/DeflatingStream.h>
#include <Poco/InflatingStream.h>
#include <Poco/StreamCopier.h>

namespace nubo_test {

inline std::string compress(const std::string& text, Poco::DeflatingStreamBuf::StreamType type) {
    std::ostringstream out;
    // -1 requests zlib's default compression level; close() must run before out.str() so that the
    // final block and trailer are written.
    Poco::DeflatingOutputStream deflater(out, type, -1);
    deflater << text;
    deflater.close();
    return out.str();
}

inline std::string inflate(const std::string& data, Poco::InflatingStreamBuf::StreamType type) {
    std::istringstream in(data);
    Poco::InflatingInputStream inflater(in, type);
    std::string out;
    Poco::StreamCopier::copyToString(inflater, out);
    return out;
}

}  // namespace nubo_test
