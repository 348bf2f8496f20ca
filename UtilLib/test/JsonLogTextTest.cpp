/*
 * Pins jsonTextForLog, which replaces the value of every member named Authorization by "<hidden>".
 * The name matches in any letter case, with JSON escapes in it resolved, and all other text is
 * kept byte for byte. A parameterised table covers value kinds, nesting, look-alike names, several
 * requests in one text, and broken or cut-off input. Two further tests cut a text at every length
 * and cut a body with bodyForLog before hiding, checking that no character of the value survives.
 */
#include <string>

#include <gtest/gtest.h>

#include "Nubo/Net/HttpLogText.h"
#include "Nubo/Net/JsonLogText.h"

namespace {

using Nubo::Net::jsonTextForLog;

// An input text, and the exact text expected in the log.
struct Case {
    std::string text;
    std::string logged;
};

class JsonLogText : public ::testing::TestWithParam<Case> {};

// Each table row is compared in full, so any change to text outside the value fails too.
TEST_P(JsonLogText, HidesTheAuthorizationValueOnly) { EXPECT_EQ(jsonTextForLog(GetParam().text), GetParam().logged); }

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonLogText,
    ::testing::Values(
        Case{R"({"type":"subscribe","Authorization":"Bearer x","event":"/S/R"})",
             R"({"type":"subscribe","Authorization":"<hidden>","event":"/S/R"})"},
        Case{R"({"authorization":"x"})", R"({"authorization":"<hidden>"})"},
        Case{"{ \"AUTHORIZATION\" :\t\"x\" , \"a\":1}", "{ \"AUTHORIZATION\" :\t\"<hidden>\" , \"a\":1}"},
        // Any kind of value, with all that is nested in it.
        Case{R"({"Authorization":12345,"a":1})", R"({"Authorization":"<hidden>","a":1})"},
        Case{R"({"Authorization":null})", R"({"Authorization":"<hidden>"})"},
        Case{R"({"Authorization":{"t":"x}","n":[1,{"k":"]"}]},"a":1})", R"({"Authorization":"<hidden>","a":1})"},
        Case{R"({"Authorization":["x","y"],"a":[1]})", R"({"Authorization":"<hidden>","a":[1]})"},
        Case{R"({"Authorization":"a\"b\\","e":"\"Authorization\""})",
             R"({"Authorization":"<hidden>","e":"\"Authorization\""})"},
        // The name as a JSON parser reads it.
        Case{R"({"Auth\u006Frization":"x"})", R"({"Auth\u006Frization":"<hidden>"})"},
        Case{R"({"Authorizatio\n":"x","Authorizatio\u":"y","\/":"z"})",
             R"({"Authorizatio\n":"x","Authorizatio\u":"y","\/":"z"})"},
        // Only a member of that name.
        Case{R"({"type":"Authorization","event":"/S/R?Authorization=x"})",
             R"({"type":"Authorization","event":"/S/R?Authorization=x"})"},
        Case{R"({"Authorizations":"x","Authorizatio":"y","":"z"})",
             R"({"Authorizations":"x","Authorizatio":"y","":"z"})"},
        // Several requests in one text.
        Case{"{\"Authorization\":\"x\"}\n{\"authorization\":\"y\"}",
             "{\"Authorization\":\"<hidden>\"}\n{\"authorization\":\"<hidden>\"}"},
        // No JSON, or cut off.
        Case{R"({"Authorization": Bearer x y, "a":1})", R"({"Authorization": "<hidden>", "a":1})"},
        Case{"{\"Authorization\":x\n{\"a\":1}", "{\"Authorization\":\"<hidden>\"\n{\"a\":1}"},
        Case{R"({"Authorization":"x)", R"({"Authorization":"<hidden>")"},
        Case{R"({"Authorization":{"a":["x)", R"({"Authorization":"<hidden>")"},
        Case{R"({"Authorization":)", R"({"Authorization":"<hidden>")"},
        Case{R"({"Authorization")", R"({"Authorization")"}, Case{R"({"Author)", R"({"Author)"},
        Case{R"({"a":"\)", R"({"a":"\)"}, Case{"\"", "\""}, Case{"", ""}));

// Wherever a text is cut off, no character of the value shows.
TEST(JsonLogTextCut, NoPrefixShowsTheValue) {
    // Every value kind is marked with Q, which appears nowhere else in the text, so any leaked
    // character of the value is detectable.
    for (const std::string value : {R"("QQQ")", R"({"k":["QQ\"Q"]})", "QQQ", R"(["Q",{"Q":"Q"}])"}) {
        const std::string text = R"({"type":"subscribe","Authorization" : )" + value + R"(,"event":"/S/R"})";
        // Every prefix, from empty to the whole text, is logged and checked.
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const std::string logged = jsonTextForLog(text.substr(0, length));
            EXPECT_EQ(logged.find('Q'), std::string::npos) << logged;
        }
    }
}

TEST(JsonLogTextCut, BodiesAreCutThenHidden) {
    // 20 spaces fewer than the limit, plus the 18 characters up to the opening quote, put the cut
    // after "01". The value is thus cut first, and the remaining "01" must still be hidden before
    // the "... (" size note.
    const std::string body = std::string(Nubo::Net::LOG_BODY_LIMIT - 20, ' ') + R"({"Authorization":"0123456789"})";
    const std::string logged = Nubo::Net::bodyForLog(body);
    EXPECT_EQ(logged.find("0123"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"Authorization\":\"<hidden>\"... ("), std::string::npos) << logged;
}

}  // namespace
