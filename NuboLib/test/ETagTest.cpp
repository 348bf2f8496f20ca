/*
 * Tests ETag creation and conditional GET handling in HTTPCacheHandler and NuboHttpCacheHandler.
 * answerAt builds a JSON answer that differs only in its timestamp. tagOf runs an answer through
 * NuboHttpCacheHandler::handleRequest and reads back the ETag header. The tests compare tags with
 * formatETag(calculateETag(body), length, coding). They also check If-None-Match matching and the
 * 304 it leads to, which methods may send that header, and the warnings logged for missing input.
 */
#include <string>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "JsonText.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Net/HTTPCacheHandler.h"

namespace {

using namespace Nubo::Net;
using Nubo::Command::HttpResponse;
using nubo_test::parseArray;

// The paging argument is null, so the envelope holds only data, status and the timestamp set here.
HttpResponse answerAt(int timestamp) {
    HttpResponse answer;
    answer.setDataFromArray(parseArray(R"([{"id":"a"}])"), nullptr);
    answer.getJson()->set("timestamp", timestamp);
    return answer;
}

// A Content-Encoding set on the response before handling is expected to change the tag, so a
// compressed answer and the plain one get different tags.
std::string tagOf(const HttpResponse& answer, const std::string& coding = "") {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/S/R");
    Poco::Net::HTTPResponse response;
    if (!coding.empty()) response.set("Content-Encoding", coding);
    NuboHttpCacheHandler::handleRequest(request, response, answer);
    return response.get(Header::FIELD_RESPONSE_ETAG, "");
}

// The tag is computed over the body with the timestamp left out, so answers stamped 10 and 20
// share a tag and the expected body text has no timestamp. The caller's JSON still holds 10
// afterwards. The body length is passed into the tag as well.
TEST(ETag, QuotedCarriesTheLengthAndIgnoresTheTimestamp) {
    const HttpResponse first = answerAt(10);
    const std::string tag = tagOf(first);
    EXPECT_EQ(tag, tagOf(answerAt(20)));
    EXPECT_EQ(first.getJson()->getValue<int>("timestamp"), 10);
    const std::string body = R"({"data":[{"id":"a"}],"status":"ok"})";
    EXPECT_EQ(tag, HTTPCacheHandler::formatETag(HTTPCacheHandler::calculateETag(body), body.size(), ""));
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    EXPECT_NE(tag, tagOf(first, "gzip"));
    EXPECT_NE(tagOf(first, "gzip"), tagOf(first, "deflate"));
}

// One If-None-Match header, where TAG is replaced with the current tag without its quotes, and
// whether a 304 is expected.
struct MatchCase {
    std::string ifNoneMatch;
    bool notModified;
};

class IfNoneMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(IfNoneMatch, AnswersNotModifiedForTheCurrentTag) {
    const std::string text = "body";
    const std::string tag = HTTPCacheHandler::formatETag(HTTPCacheHandler::calculateETag(text), text.size(), "");
    // Dropping the surrounding quotes lets one tag be embedded in quoted, bare, weak and list
    // forms.
    const std::string bare = tag.substr(1, tag.size() - 2);
    std::string header = GetParam().ifNoneMatch;
    // The search restarts from the beginning after each replacement until no TAG remains.
    for (auto pos = header.find("TAG"); pos != std::string::npos; pos = header.find("TAG")) {
        header.replace(pos, 3, bare);
    }
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/S/R");
    request.set(Header::FIELD_REQUEST_IF_NONE_MATCH, header);
    Poco::Net::HTTPResponse response;
    // Chunked encoding is switched on so the test can see that a 304, which carries no body, turns
    // it off.
    response.setChunkedTransferEncoding(true);
    EXPECT_EQ(HTTPCacheHandler::handleRequest(request, response, text), GetParam().notModified) << header;
    // The ETag header is expected in both outcomes, whether or not the answer is 304.
    EXPECT_EQ(response.get(Header::FIELD_RESPONSE_ETAG), tag);
    if (GetParam().notModified) {
        EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED);
        EXPECT_FALSE(response.getChunkedTransferEncoding());
    } else {
        EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
    }
}

// A quoted, bare or weak tag, a tag inside a comma list, and "*" all match; a different tag, an
// empty header, or the tag with a coding suffix do not.
INSTANTIATE_TEST_SUITE_P(Headers, IfNoneMatch,
                         ::testing::Values(MatchCase{"\"TAG\"", true}, MatchCase{"TAG", true},
                                           MatchCase{"W/\"TAG\"", true}, MatchCase{"\"x\", \"TAG\"", true},
                                           MatchCase{"*", true}, MatchCase{"\"1-4\"", false}, MatchCase{"", false},
                                           MatchCase{"\"TAG-gzip\"", false}));

// checkRequestHeader returns true when If-None-Match comes with any method other than GET or HEAD.
// The method comparison is case-sensitive, so "get" is refused, and without the header POST
// passes.
TEST(ETag, OnlyGetAndHeadMayAskConditionally) {
    struct Case {
        std::string method;
        bool header;
        bool refused;
    };
    for (const Case& c : {Case{"GET", true, false}, Case{"HEAD", true, false}, Case{"POST", true, true},
                          Case{"DELETE", true, true}, Case{"get", true, true}, Case{"POST", false, false}}) {
        Poco::Net::HTTPRequest request(c.method, "/S/R");
        if (c.header) request.set(Header::FIELD_REQUEST_IF_NONE_MATCH, "\"1-1\"");
        EXPECT_EQ(HTTPCacheHandler::checkRequestHeader(request), c.refused) << c.method;
    }
}

// An empty answer gives no tag and one warning; calculateETag returns 0 for a null pointer and for
// an empty string, each with its own warning.
TEST(ETag, MissingContentGivesNoTag) {
    testing_support::ScopedCapture capture(8);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/S/R");
    Poco::Net::HTTPResponse response;
    EXPECT_FALSE(NuboHttpCacheHandler::handleRequest(request, response, HttpResponse()));
    EXPECT_FALSE(response.has(Header::FIELD_RESPONSE_ETAG));
    EXPECT_EQ(capture->count("Warning: Missing data for ETag creation."), 1u);
    EXPECT_EQ(HTTPCacheHandler::calculateETag(nullptr, 3), 0u);
    EXPECT_EQ(capture->count("Warning: Nullpointer used for ETag calculation, ignore..."), 1u);
    EXPECT_EQ(HTTPCacheHandler::calculateETag(std::string()), 0u);
    EXPECT_EQ(capture->count("Warning: Empty string used for ETag calculation, ignore..."), 1u);
}

// A text answer is tagged over the raw text, and a JSON object without a timestamp is tagged over
// its own text as it stands, without an envelope being added.
TEST(ETag, TextAnswersAndObjectsWithoutTimestamp) {
    HttpResponse text;
    text.setDataFromText("hello", "text/plain");
    const std::string hello = "hello";
    EXPECT_EQ(tagOf(text), HTTPCacheHandler::formatETag(HTTPCacheHandler::calculateETag(hello), 5, ""));
    HttpResponse plain;
    plain.setDataFromObject(nubo_test::parseObject(R"({"a":1})"));
    const std::string body = R"({"a":1})";
    EXPECT_EQ(tagOf(plain), HTTPCacheHandler::formatETag(HTTPCacheHandler::calculateETag(body), body.size(), ""));
}

}  // namespace
