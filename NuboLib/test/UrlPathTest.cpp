/*
 * Tests UrlPath, which is built from a Poco::URI: a table of paths checks the characteristic and
 * the service, resource and element segments each parse yields. Single tests then cover the debug
 * log for an API prefix, repeated query keys, an undecodable query, segment comparison,
 * reserved-keyword classification, level comparison and ordering. Log lines are counted through a
 * ScopedCapture created before the code that logs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "Nubo/Command/UrlPath.h"

namespace {

using Nubo::Command::UrlPath;

// One parsing row: the input path, the expected characteristic and the three expected segments,
// with "" for a segment the parse leaves empty.
struct PathCase {
    std::string path;
    UrlPath::Characteristic characteristic;
    std::string service;
    std::string resource;
    std::string element;
};

// Element text for the element cases; a later row uses the same hex digits without hyphens, and
// another appends "xyz" to it.
const std::string UUID_TEXT = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

class UrlPathParsing : public ::testing::TestWithParam<PathCase> {};

// Each expectation streams the path, so a failing row names its input.
TEST_P(UrlPathParsing, GivesCharacteristicAndSegments) {
    const PathCase& c = GetParam();
    UrlPath path{Poco::URI(c.path)};
    EXPECT_EQ(path.getCharacteristic(), c.characteristic) << c.path;
    EXPECT_EQ(path.getService(), c.service) << c.path;
    EXPECT_EQ(path.getResource(), c.resource) << c.path;
    EXPECT_EQ(path.getElement(), c.element) << c.path;
}

// A leading "/api/v1" is dropped: "/api/v1/" is ROOT, but "/api/v1" without the slash is a plain
// RESOURCE with service "api". Reserved words are case-sensitive ("/id" versus "/ID"). An escape
// or a space makes a path INVALID. "42" is INVALID as an element under "Time" but ELEMENT under
// "cdn/files". An INVALID result may still keep segments, as "/Time/$other" and "/Time/times/42"
// show, and four segments are INVALID.
INSTANTIATE_TEST_SUITE_P(
    Paths, UrlPathParsing,
    ::testing::Values(
        PathCase{"/", UrlPath::ROOT, "", "", ""}, PathCase{"//", UrlPath::ROOT, "", "", ""},
        PathCase{"", UrlPath::ROOT, "", "", ""}, PathCase{"/api/v1/", UrlPath::ROOT, "", "", ""},
        PathCase{"/api/v1", UrlPath::RESOURCE, "api", "v1", ""}, PathCase{"/id", UrlPath::ROOT_ID, "", "", ""},
        PathCase{"/$id", UrlPath::ROOT_ID, "", "", ""}, PathCase{"/ID", UrlPath::SERVICE, "ID", "", ""},
        PathCase{"/spec", UrlPath::SERVICE, "spec", "", ""}, PathCase{"/Time", UrlPath::SERVICE, "Time", "", ""},
        PathCase{"/Ti%20me", UrlPath::INVALID, "", "", ""},
        PathCase{"/a-Z_0.9~", UrlPath::SERVICE, "a-Z_0.9~", "", ""},
        PathCase{"/Time/id", UrlPath::SERVICE_ID, "Time", "", ""},
        PathCase{"/Time/$spec", UrlPath::SERVICE_SPEC, "Time", "$spec", ""},
        PathCase{"/Time/accessrights", UrlPath::RESOURCE, "Time", "accessrights", ""},
        PathCase{"/Time/$accessrights", UrlPath::RESOURCE, "Time", "$accessrights", ""},
        PathCase{"/Time/$other", UrlPath::INVALID, "Time", "", ""},
        PathCase{"/Ti me/times", UrlPath::INVALID, "", "", ""},
        PathCase{"/api/v1/Time/times/", UrlPath::RESOURCE, "Time", "times", ""},
        PathCase{"/Time/times/id", UrlPath::RESOURCE_ID, "Time", "times", ""},
        PathCase{"/Time/times/spec", UrlPath::RESOURCE_SPEC, "Time", "times", ""},
        PathCase{"/Time/times/" + UUID_TEXT, UrlPath::ELEMENT, "Time", "times", UUID_TEXT},
        PathCase{"/Time/times/6ba7b8109dad11d180b400c04fd430c8", UrlPath::ELEMENT, "Time", "times",
                 "6ba7b8109dad11d180b400c04fd430c8"},
        PathCase{"/Time/times/" + UUID_TEXT + "xyz", UrlPath::ELEMENT, "Time", "times", UUID_TEXT + "xyz"},
        PathCase{"/Time/times/42", UrlPath::INVALID, "Time", "times", "42"},
        PathCase{"/Time/times/4%202", UrlPath::INVALID, "Time", "times", ""},
        PathCase{"/cdn/files/42", UrlPath::ELEMENT, "cdn", "files", "42"},
        PathCase{"/a/b/c/d", UrlPath::INVALID, "", "", ""}));

// Only the removal of the API prefix is expected in the captured log, exactly once.
TEST(UrlPath, ApiPrefixIsLoggedAtDebugLevel) {
    testing_support::ScopedCapture capture(8);
    UrlPath path{Poco::URI("/api/v1/")};
    EXPECT_EQ(capture->count("Debug: removed API part of URI"), 1u);
}

// Every value of a repeated key is kept in URI order. Key lookup is case-sensitive, and the full
// list holds one entry per pair: two "$limit" pairs plus "x" give 3.
TEST(UrlPath, KeepsEveryValueOfAQueryKeyInOrder) {
    UrlPath path{Poco::URI("/Time/times?$limit=5&$limit=7&x=1")};
    EXPECT_EQ(path.getQueryParameters("$limit"), (std::vector<std::string>{"5", "7"}));
    EXPECT_TRUE(path.hasQueryParameter("x"));
    EXPECT_FALSE(path.hasQueryParameter("X"));
    EXPECT_EQ(path.getQueryParameters().size(), 3u);
}

// "%zz" is no valid escape, so an undecodable query invalidates a path whose segments are valid.
TEST(UrlPath, AQueryThatCannotBeDecodedMakesThePathInvalid) {
    UrlPath path{Poco::URI("/Time/times?a=%zz")};
    EXPECT_EQ(path.getCharacteristic(), UrlPath::INVALID);
}

// isServiceEqual ignores letter case, operator== does not, and operator== ignores the query.
TEST(UrlPath, ComparesSegments) {
    UrlPath upper{Poco::URI("/Time")};
    UrlPath lower{Poco::URI("/time")};
    EXPECT_TRUE(upper.isServiceEqual("time"));
    EXPECT_FALSE(upper == lower);
    EXPECT_TRUE(upper == UrlPath(Poco::URI("/Time?x=1")));
}

// Values are passed as integers: 2, 4, 5, 6, 8 and 9 are reserved keywords, while 0, 1, 3, 7, 10
// and ELEMENT are not.
TEST(UrlPath, KeywordsLevelsAndOrder) {
    for (int value : {0, 1, 3, 7, 10, static_cast<int>(UrlPath::ELEMENT)}) {
        EXPECT_FALSE(UrlPath::isReservedKeyword(static_cast<UrlPath::Characteristic>(value))) << value;
    }
    for (int value : {2, 4, 5, 6, 8, 9}) {
        EXPECT_TRUE(UrlPath::isReservedKeyword(static_cast<UrlPath::Characteristic>(value))) << value;
    }
    EXPECT_EQ(UrlPath::compareCharacteristic(UrlPath::SERVICE, UrlPath::ELEMENT), 2);
    EXPECT_EQ(UrlPath::compareCharacteristic(UrlPath::INVALID, UrlPath::ROOT), 1);
    {
        testing_support::ScopedCapture capture(8);
        // A value outside the enumeration gives level -1 and logs one error naming the value.
        EXPECT_EQ(UrlPath::getCharacteristicLevel(static_cast<UrlPath::Characteristic>(42)), -1);
        EXPECT_EQ(capture->count("Error: Invalid characteristics found. 42"), 1u);
    }
    // "/zzz" sorts after "a" as text yet comes before "/a/a", so ordering follows the
    // characteristic. The order is strict: a path is not less than itself.
    UrlPath service{Poco::URI("/zzz")};
    UrlPath resource{Poco::URI("/a/a")};
    UrlPath element{Poco::URI("/a/a/" + UUID_TEXT)};
    EXPECT_TRUE(service < resource);
    EXPECT_TRUE(resource < element);
    EXPECT_FALSE(resource < service);
    EXPECT_FALSE(service < service);
}

}  // namespace
