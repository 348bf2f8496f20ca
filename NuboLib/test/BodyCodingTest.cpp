/*
 * Checks how HTTPEncoderDecoder reads a request's Accept-Encoding and Content-Encoding headers and
 * wraps body streams to match. The parameterised cases put one header on a fresh request and build
 * the coder over that request and a response. They then compare the chosen answer coding, the
 * Content-Encoding left on the response, and the request-coding flags. A round-trip test
 * compresses a body with the Compression.h helpers, reads it back through the coder's input
 * stream, and inflates what the coder's output stream wrote. The last test expects the given
 * streams back untouched when neither header is set.
 */
#include <sstream>
#include <string>

#include <Poco/DeflatingStream.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "Compression.h"

#include "Nubo/Net/HTTPEncoderDecoder.h"

namespace {

using nubo_test::compress;
using nubo_test::inflate;

using Nubo::Net::HTTPEncoderDecoder;

// One Accept-Encoding value and the coding expected for the answer, where an empty coding means
// the answer is sent uncoded with no Content-Encoding header.
struct AcceptCase {
    std::string accept;
    std::string coding;
};

class AcceptEncoding : public ::testing::TestWithParam<AcceptCase> {};

// The header must be set before the coder is built, since the test reads the chosen coding
// straight after construction and expects the same value already written onto the response.
TEST_P(AcceptEncoding, ChoosesTheAnswerCoding) {
    Poco::Net::HTTPRequest request;
    request.set("Accept-Encoding", GetParam().accept);
    Poco::Net::HTTPResponse response;
    HTTPEncoderDecoder coder(request, response);
    EXPECT_EQ(coder.getResponseEncoding(), GetParam().coding) << GetParam().accept;
    EXPECT_EQ(response.get("Content-Encoding", ""), GetParam().coding) << GetParam().accept;
}

// With equal weights "gzip, deflate" picks deflate. "x-gzip" and "GZIP" both map to gzip, q=0
// refuses a coding even when written "Q=0.0", and in "gzip; q=0.5, deflate;q=0" gzip wins because
// deflate is refused; unknown names such as "br", or "gzipper" whose prefix alone matches, give no
// coding.
INSTANTIATE_TEST_SUITE_P(Values, AcceptEncoding,
                         ::testing::Values(AcceptCase{"gzip, deflate", "deflate"}, AcceptCase{"gzip", "gzip"},
                                           AcceptCase{"x-gzip", "gzip"}, AcceptCase{"GZIP", "gzip"},
                                           AcceptCase{"identity", ""}, AcceptCase{"gzip;q=0", ""},
                                           AcceptCase{"gzip; q=0.5, deflate;q=0", "gzip"},
                                           AcceptCase{"deflate;Q=0.0", ""}, AcceptCase{"br", ""},
                                           AcceptCase{"gzipper", ""}));

// Expected flags for one request Content-Encoding: "identity" is supported without being gzip or
// deflate, while a comma list of two codings counts as unsupported.
struct ContentCase {
    std::string coding;
    bool supported;
    bool gzip;
    bool deflate;
};

class ContentEncoding : public ::testing::TestWithParam<ContentCase> {};

// Content-Encoding on the request only describes the incoming body, so the response must stay
// without a Content-Encoding header whatever the case.
TEST_P(ContentEncoding, RecognisesTheRequestCoding) {
    Poco::Net::HTTPRequest request;
    request.set("Content-Encoding", GetParam().coding);
    Poco::Net::HTTPResponse response;
    HTTPEncoderDecoder coder(request, response);
    EXPECT_EQ(coder.isRequestEncodingSupported(), GetParam().supported) << GetParam().coding;
    EXPECT_EQ(coder.isRequestGzip(), GetParam().gzip) << GetParam().coding;
    EXPECT_EQ(coder.isRequestDeflate(), GetParam().deflate) << GetParam().coding;
    EXPECT_FALSE(response.has("Content-Encoding"));
}

INSTANTIATE_TEST_SUITE_P(Values, ContentEncoding,
                         ::testing::Values(ContentCase{"gzip", true, true, false}, ContentCase{"GZip", true, true, false},
                                           ContentCase{"deflate", true, false, true},
                                           ContentCase{"identity", true, false, false},
                                           ContentCase{"br", false, false, false},
                                           ContentCase{"gzip, deflate", false, false, false}));

// The same name goes into both headers, so each loop pass checks decoding and encoding together;
// "deflate" pairs with Poco's zlib-framed stream type, not with raw deflate.
TEST(BodyCoding, BothWaysForGzipAndDeflate) {
    struct Case {
        std::string name;
        Poco::DeflatingStreamBuf::StreamType deflating;
        Poco::InflatingStreamBuf::StreamType inflating;
    };
    // 5000 repeated characters shrink sharply when compressed, so an answer written uncompressed
    // would fail the inflate check below.
    const std::string text(5000, 'x');
    for (const Case& c : {Case{"gzip", Poco::DeflatingStreamBuf::STREAM_GZIP, Poco::InflatingStreamBuf::STREAM_GZIP},
                          Case{"deflate", Poco::DeflatingStreamBuf::STREAM_ZLIB, Poco::InflatingStreamBuf::STREAM_ZLIB}}) {
        Poco::Net::HTTPRequest request;
        request.set("Content-Encoding", c.name);
        request.set("Accept-Encoding", c.name);
        Poco::Net::HTTPResponse response;
        HTTPEncoderDecoder coder(request, response);

        std::istringstream body(compress(text, c.deflating));
        std::string decoded;
        Poco::StreamCopier::copyToString(coder.getInputStream(body), decoded);
        EXPECT_EQ(decoded, text) << c.name;

        std::ostringstream answer;
        coder.getOutputStream(answer) << text;
        // Closing flushes the compressor's last block before answer.str() is read; the second call
        // is expected to leave the already finished output intact.
        coder.closeOutputStream();
        coder.closeOutputStream();
        EXPECT_EQ(inflate(answer.str(), c.inflating), text) << c.name;
    }
}

// With no coding headers the coder must return the very same stream objects, compared by address,
// rather than wrappers around them.
TEST(BodyCoding, NoCodingHandsBackTheGivenStreams) {
    Poco::Net::HTTPRequest request;
    Poco::Net::HTTPResponse response;
    HTTPEncoderDecoder coder(request, response);
    std::istringstream in("x");
    std::ostringstream out;
    EXPECT_EQ(&coder.getInputStream(in), &in);
    EXPECT_EQ(&coder.getOutputStream(out), &out);
}

}  // namespace
