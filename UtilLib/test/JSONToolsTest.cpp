/*
 * Exercises JSONTools and a few neighbouring utilities, one independent test each. The tests cover
 * recognising and extracting Poco JSON arrays and objects held in a Dynamic::Var, and parsing with
 * its out-parameter and integer range rules. They also cover building objects and arrays, the
 * string replacement helper, certificate newline escaping, Nubo::Timestamp rounding,
 * SimpleErrorHandler record levels and AccessibleStringStream. Log records are read through
 * ScopedCapture, and the timestamp test puts the time base back at its end.
 */
#include "Nubo/Util/JSONTools.h"

#include <limits>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "DebugUtils.h"
#include "Nubo/Timestamp.h"
#include "Nubo/Util/AccessibleStringStream.h"
#include "Nubo/Util/SimpleErrorHandler.h"

namespace {

using Nubo::Util::JSONTools;
using Poco::JSON::Array;
using Poco::JSON::Object;

TEST(JSONToolsTest, RecognisesArraysAndObjectsInBothForms) {
    Array::Ptr arrayPtr(new Array());
    Object::Ptr objectPtr(new Object());
    const Array arrayValue;
    const Object objectValue;
    // One row per way a value can be held, with the answers both type checks are expected to give
    // for it.
    struct Row {
        const char* name;
        Poco::Dynamic::Var value;
        bool isArray;
        bool isObject;
    };
    // An empty Array::Ptr still counts as an array because its held type is what is checked,
    // although extraction then yields null. A string that looks like JSON does not count.
    const Row rows[] = {
        {"array by pointer", arrayPtr, true, false},
        {"array by value", arrayValue, true, false},
        {"object by pointer", objectPtr, false, true},
        {"object by value", objectValue, false, true},
        {"empty array pointer", Array::Ptr(), true, false},
        {"number", 5, false, false},
        {"text", std::string("{}"), false, false},
        {"empty", Poco::Dynamic::Var(), false, false},
    };
    for (const Row& row : rows) {
        // Both out-pointers start at address 1, which no object has, so the test can tell whether
        // a check wrote through them. They are only compared, never dereferenced.
        const Array* array = reinterpret_cast<const Array*>(1);
        const Object* object = reinterpret_cast<const Object*>(1);
        EXPECT_EQ(JSONTools::testJsonArray(row.value, &array), row.isArray) << row.name;
        EXPECT_EQ(JSONTools::testJsonObject(row.value, &object), row.isObject) << row.name;
        // With nullptr as the out-parameter the check must give the same answer, so the
        // out-pointer is optional.
        EXPECT_EQ(JSONTools::testJsonArray(row.value, nullptr), row.isArray) << row.name;
        if (row.isArray) {
            // On a match, the pointer the check wrote equals what extraction returns, so both
            // paths resolve the value the same way. For the empty pointer row both are null.
            EXPECT_EQ(array, JSONTools::extractJsonArray(row.value)) << row.name;
        } else {
            // On a mismatch the check must leave the out-pointer untouched, and extraction must
            // return null.
            EXPECT_EQ(array, reinterpret_cast<const Array*>(1)) << row.name;  // untouched
            EXPECT_EQ(JSONTools::extractJsonArray(row.value), nullptr) << row.name;
        }
        if (row.isObject) {
            // No object row holds a null pointer, so every match here must give a non-null object.
            EXPECT_NE(object, nullptr) << row.name;
            EXPECT_EQ(object, JSONTools::extractJsonObject(row.value)) << row.name;
        } else {
            EXPECT_EQ(object, reinterpret_cast<const Object*>(1)) << row.name;
            EXPECT_EQ(JSONTools::extractJsonObject(row.value), nullptr) << row.name;
        }
    }
    // Extraction from a Var holding an Object::Ptr returns the held object itself, as the address
    // comparison shows.
    const Poco::Dynamic::Var held(objectPtr);
    EXPECT_EQ(JSONTools::extractJsonObject(held), objectPtr.get());
    EXPECT_EQ(JSONTools::extractJsonArray(Poco::Dynamic::Var(Array::Ptr())), nullptr);
}

TEST(JSONToolsTest, ParseGivesObjectsAndRefusesBrokenText) {
    Object::Ptr out;
    EXPECT_TRUE(JSONTools::parseJSONString(R"({"a": 1})", out));
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out->getValue<int>("a"), 1);

    // kept and untouched start as the same pointer, so pointer equality shows that a failing parse
    // neither resets nor replaces the out-parameter.
    Object::Ptr kept(new Object());
    Object::Ptr untouched = kept;
    // The broken texts are an unclosed brace, empty text, a missing colon and text that is no JSON
    // at all.
    for (const char* broken : {R"({"a": 1)", "", "{\"a\" 1}", "nonsense"}) {
        EXPECT_FALSE(JSONTools::parseJSONString(broken, untouched)) << broken;
        EXPECT_EQ(untouched, kept) << broken;
    }
    // A top-level array is valid JSON but not an object. Here parseJSONString lets
    // Poco::BadCastException through instead of returning false.
    EXPECT_THROW(JSONTools::parseJSONString("[1, 2]", untouched), Poco::BadCastException);
    // Poco's parse handler itself refuses a bare scalar as a JSON error.
    EXPECT_FALSE(JSONTools::parseJSONString("\"text\"", untouched));
    EXPECT_EQ(untouched, kept);
}

// Poco's parser reads 2^64 as 0 without complaint: an integer is either
// within the 64-bit range or the text is refused.
TEST(JSONToolsTest, IntegersOutsideTheSixtyFourBitRangeMakeTheTextInvalid) {
    // A number as written in JSON, and whether a text containing it must parse.
    struct Case {
        const char* number;
        bool valid;
    };
    // Accepted are 2^64 - 1, the Int64 minimum and the Int64 maximum plus one, which fits as
    // unsigned. A fraction, an exponent or quotes make the value a float or a string, so those
    // pass at any size. Everything from 2^64 upward, and everything below the Int64 minimum, is
    // refused.
    const Case cases[] = {
        {"18446744073709551616", false},  {"184467440737095516160", false},  {"36893488147419103232", false},
        {"-9223372036854775809", false},  {"-18446744073709551616", false},  {"100000000000000000000000", false},
        {"18446744073709551615", true},   {"-9223372036854775808", true},    {"9223372036854775808", true},
        {"0", true},                      {"-0", true},                      {"18446744073709551616.0", true},
        {"1.8446744073709551616e19", true}, {"1E30", true},                   {"\"18446744073709551616\"", true},
    };
    for (const Case& c : cases) {
        // Each number is tried twice: as a plain member value, and as an array element after a
        // string holding an escaped quote and the same oversized digits. The second form checks
        // that the range test follows string escapes and judges only real numbers.
        for (const std::string& text : {std::string(R"({"a":)") + c.number + "}",
                                        std::string(R"({"s":"x\"18446744073709551616","a":[1,)") + c.number + "]}"}) {
            SCOPED_TRACE(text);
            Object::Ptr out;
            EXPECT_EQ(c.valid, JSONTools::parseJSONString(text, out));
            // The out-parameter starts null, so it is filled exactly when the text is accepted.
            EXPECT_EQ(c.valid, !out.isNull());
            if (c.valid) {
                // JSONTools::parse must agree with parseJSONString, throwing a Poco::Exception
                // exactly where the other returns false.
                EXPECT_NO_THROW(JSONTools::parse(text));
            } else {
                EXPECT_THROW(JSONTools::parse(text), Poco::Exception);
            }
        }
    }
    // In range, the number is the one written.
    Object::Ptr out;
    // Both extremes come back exactly: 18446744073709551615 as UInt64 and -9223372036854775808 as
    // Int64.
    ASSERT_TRUE(JSONTools::parseJSONString(R"({"a":18446744073709551615,"b":-9223372036854775808})", out));
    EXPECT_EQ(18446744073709551615ull, out->getValue<Poco::UInt64>("a"));
    EXPECT_EQ(std::numeric_limits<Poco::Int64>::min(), out->getValue<Poco::Int64>("b"));
}

TEST(JSONToolsTest, NuboObjectHasExactlyIdNameAndUri) {
    // The object must have exactly three members, each a string.
    Object::Ptr object = JSONTools::createNuboObject("1", "n", "/x");
    EXPECT_EQ(object->size(), 3u);
    EXPECT_EQ(object->getValue<std::string>("id"), "1");
    EXPECT_EQ(object->getValue<std::string>("name"), "n");
    EXPECT_EQ(object->getValue<std::string>("uri"), "/x");
    // The id stays a JSON string even though its text is a number.
    EXPECT_TRUE(object->get("id").isString());
}

TEST(JSONToolsTest, AddJsonArrayKeepsOrderAndTypes) {
    Object object;
    JSONTools::addJsonArray(nullptr, "k", std::vector<int>{1});  // nothing happens
    JSONTools::addJsonArray(&object, "ints", std::vector<int>{3, 1, 2});
    JSONTools::addJsonArray(&object, "doubles", std::vector<double>{0.5});
    JSONTools::addJsonArray(&object, "texts", std::vector<std::string>{"a", "b"});
    JSONTools::addJsonArray(&object, "flags", std::vector<bool>{true, false});
    JSONTools::addJsonArray(&object, "objects", std::vector<Object::Ptr>{JSONTools::createNuboObject("1", "n", "/x")});
    JSONTools::addJsonArray(&object, "empty", std::vector<int>{});
    // Adding under an existing key replaces the whole array, so afterwards "ints" holds only 9,
    // not 3, 1, 2 followed by 9.
    JSONTools::addJsonArray(&object, "ints", std::vector<int>{9});  // replaces

    // The object is stringified and parsed back, so the checks see the JSON types as written; for
    // example, a bool must come back as a JSON boolean, not a number.
    std::ostringstream out;
    object.stringify(out);
    Object::Ptr parsed;
    ASSERT_TRUE(JSONTools::parseJSONString(out.str(), parsed));
    EXPECT_EQ(parsed->getArray("ints")->size(), 1u);
    EXPECT_EQ(parsed->getArray("ints")->getElement<int>(0), 9);
    EXPECT_DOUBLE_EQ(parsed->getArray("doubles")->getElement<double>(0), 0.5);
    EXPECT_EQ(parsed->getArray("texts")->getElement<std::string>(1), "b");
    EXPECT_TRUE(parsed->getArray("flags")->get(0).isBoolean());
    EXPECT_FALSE(parsed->getArray("flags")->getElement<bool>(1));
    EXPECT_EQ(parsed->getArray("objects")->getObject(0)->getValue<std::string>("uri"), "/x");
    // An empty vector still adds its key, holding an empty array.
    EXPECT_EQ(parsed->getArray("empty")->size(), 0u);
}

TEST(ReplaceStringInStringTest, Cases) {
    struct Row {
        std::string text, search, replacement;
        unsigned int start, end;
        std::string expected;
    };
    // Every occurrence beginning between start and end is replaced, and end moves with each change
    // in length. In the first row the '#' at 1 becomes "--" and the text grows by one, so end
    // moves from 3 to 4 and the second '#', now at 4, is still taken. In the fifth row, searching
    // resumes after the inserted "aa", so the new 'a's are not replaced again.
    const Row rows[] = {
        {"a#b#c", "#", "--", 0, 3, "a--b--c"},    // the end follows the growing text
        {"a#b#c", "#", "--", 2, 5, "a#b--c"},     // only from start on
        {"a#b#c", "#", "--", 0, 0, "a#b#c"},      // none begins up to the end
        {"aXXbXXc", "XX", "", 0, 5, "abc"},       // the end follows a shrinking text
        {"aa", "a", "aa", 0, 1, "aaaa"},          // a replacement is not searched again
        {"abc", "", "x", 0, 3, "abc"},            // empty search: unchanged, no endless loop
    };
    for (const Row& row : rows) {
        std::string text = row.text;
        Nubo::Util::replaceStringInString(text, row.search, row.replacement, row.start, row.end);
        EXPECT_EQ(text, row.expected) << row.text << " / " << row.search;
    }
}

TEST(CertificateEscapingTest, BreaksInsideTheValueBecomeHashesAndComeBackAsLineFeeds) {
    // Inside the value of the "certificate" member each CR LF becomes a single '#'. The line
    // breaks outside the value stay.
    std::string text = "{\r\n\"certificate\": \"-----BEGIN-----\r\nABC\r\n-----END-----\",\r\n\"x\": 1\r\n}";
    JSONTools::escapeMultilinesInCertJson(text);
    EXPECT_EQ(text, "{\r\n\"certificate\": \"-----BEGIN-----#ABC#-----END-----\",\r\n\"x\": 1\r\n}");
    JSONTools::unescapeMultilinesInCertJson(text);
    // Every '#' becomes "\n", also where the original had "\r\n".
    EXPECT_EQ(text, "{\r\n\"certificate\": \"-----BEGIN-----\nABC\n-----END-----\",\r\n\"x\": 1\r\n}");

    // A bare LF inside the value is escaped the same way as CR LF.
    std::string lfOnly = "{\"certificate\": \"a\nb\"}";
    JSONTools::escapeMultilinesInCertJson(lfOnly);
    EXPECT_EQ(lfOnly, "{\"certificate\": \"a#b\"}");

    // Nothing changes for a member with another name, or for a certificate value that has no
    // closing quote.
    for (std::string unchanged : {std::string("{\"key\": \"a\nb\"}"), std::string("{\"certificate\": \"a\nb}")}) {
        const std::string before = unchanged;
        JSONTools::escapeMultilinesInCertJson(unchanged);
        EXPECT_EQ(unchanged, before);
    }
}

TEST(NuboTimestampTest, MillisecondsSinceTheEpochRoundedDown) {
    // The time base is set 1234 ms before now. Poco::Timestamp counts microseconds, hence the
    // factor 1000.
    Poco::Timestamp epoch;
    epoch -= 1234 * 1000;
    Nubo::Timestamp::initSystemTime(epoch);
    // By default the value is rounded down to a multiple of 10 ms, so at least 1234 ms elapsed
    // gives at least 1230. A resolution of 1 keeps the full count of at least 1234. Both must stay
    // within the elapsed time measured afterwards.
    const Nubo::Timestamp tenth = Nubo::Timestamp::createTimestamp();
    const Nubo::Timestamp exact = Nubo::Timestamp::createTimestamp(1);
    const long elapsedMs = static_cast<long>(epoch.elapsed() / 1000);
    EXPECT_EQ(tenth.resolution(), 10);
    EXPECT_EQ(tenth.asMilliseconds() % 10, 0);
    EXPECT_GE(tenth.asMilliseconds(), 1230);
    EXPECT_LE(tenth.asMilliseconds(), elapsedMs);
    EXPECT_GE(exact.asMilliseconds(), 1234);
    EXPECT_LE(exact.asMilliseconds(), elapsedMs);
    // Constructing a Nubo::Timestamp from 0 must throw InvalidArgumentException.
    EXPECT_THROW(Nubo::Timestamp(0), Poco::InvalidArgumentException);
    // The time base returns to now, so later tests do not see the 1234 ms offset.
    Nubo::Timestamp::initSystemTime(Poco::Timestamp());
}

TEST(SimpleErrorHandlerTest, ConnectionExceptionsAreDebugRecordsOthersErrors) {
    testing_support::ScopedCapture capture(6);
    Nubo::Util::SimpleErrorHandler handler;
    // Connection exceptions are logged at priority 7, so at level 6 this one leaves no record.
    handler.exception(Poco::Net::ConnectionResetException("peer"));
    EXPECT_EQ(capture->count("ConnectionResetException"), 0u);  // level 6: nothing

    // At level 7 the connection exceptions show as Debug records, with the class name and Poco's
    // message text. Any other exception gives an Error record naming the handler.
    Logging::Log::SetLogLevel(7, "");
    handler.exception(Poco::Net::ConnectionResetException("peer"));
    handler.exception(Poco::Net::ConnectionRefusedException("host"));
    handler.exception(Poco::RuntimeException("broken"));
    EXPECT_EQ(capture->count("Debug: ConnectionResetException: Connection reset by peer: peer"), 1u);
    EXPECT_EQ(capture->count("Debug: ConnectionRefusedException: Connection refused: host"), 1u);
    EXPECT_EQ(capture->count("Error: SimpleErrorHandler caught Runtime exception: broken"), 1u);
}

TEST(AccessibleStringStreamTest, WrittenCharactersAreReadableInPlace) {
    Nubo::Util::AccessibleStringStream stream;
    EXPECT_EQ(stream.size(), 0u);
    // The three inserts write 5 + 2 + 1 = 8 characters.
    stream << "{\"a\":" << 12 << "}";
    ASSERT_EQ(stream.size(), 8u);
    EXPECT_EQ(std::string(stream.data(), stream.size()), "{\"a\":12}");
    // data() points into the stream's own buffer, the same address that buffer().data() gives, so
    // no copy is made.
    EXPECT_EQ(stream.buffer().data(), stream.data());
    EXPECT_TRUE(DebugUtils::setThreadName("HttpSv29711", "test"));
}

}  // namespace
