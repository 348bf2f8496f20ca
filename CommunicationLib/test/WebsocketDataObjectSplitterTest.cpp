#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <Poco/Delegate.h>
#include <Poco/RegularExpression.h>
#include <Poco/StringTokenizer.h>

#include "Nubo/Net/WebsocketDataObjectSplitter.h"

namespace {

using Nubo::Net::WebsocketDataEventPayload;
using Nubo::Net::WebsocketDataObjectSplitter;

const std::string ETX(1, '\x03');

TEST(WebsocketDataObjectSplitterTest, CutsOnlyBetweenObjects) {
    struct Row {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Row> rows = {
        {"{\"a\":1}\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"{\"a\":1}\r\n\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"{\"a\":1} \n{\"b\":2}", {"{\"a\":1} \n{\"b\":2}"}},
        {"{\"a\":1}\n\r{\"b\":2}", {"{\"a\":1}\n\r{\"b\":2}"}},
        {"{\"a\":1}\n", {"{\"a\":1}\n"}},
        {"{\"a\":\n1}", {"{\"a\":\n1}"}},
        {"{}{}", {"{}{}"}},
        {"ab" + ETX + "cd", {"ab", "cd"}},
        {"{}\n{}\n{}", {"{}", "{}", "{}"}},
        {"", {}},
        {ETX + ETX, {}},
    };
    WebsocketDataObjectSplitter splitter;
    for (const auto& row : rows) {
        std::vector<std::string> pieces;
        EXPECT_EQ(splitter.splitJsonDataObjectString(row.text, pieces), !row.pieces.empty()) << row.text;
        EXPECT_EQ(pieces, row.pieces) << row.text;
    }
    EXPECT_EQ(WebsocketDataObjectSplitter::GetSplitDelemiter(), "\n");
}

// The cut as first written: the first run of line breaks between "}" and
// "{" is replaced by an ETX, searching from the start of the text each time,
// until none is left; then the text is cut at every ETX. Slow on long texts,
// but the pieces every faster cut must give.
std::vector<std::string> referencePieces(const std::string& text) {
    const Poco::RegularExpression expression("(}\r*\n+{)");
    std::string copy = text;
    Poco::RegularExpression::Match match;
    while (expression.match(copy, 0, match) > 0) copy.replace(match.offset, match.length, "}" + ETX + "{");
    std::vector<std::string> pieces;
    Poco::StringTokenizer tokens(copy, ETX, Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const auto& token : tokens) pieces.push_back(token);
    return pieces;
}

TEST(WebsocketDataObjectSplitterTest, GivesThePiecesOfTheFirstCutForEverySeparator) {
    const std::vector<std::string> texts = {
        "{}\n{}",
        "{}\r\n{}\r\n{}",
        "{}\r\r\n\n{}",
        "{}\n\n{}\n\n\n{}",
        "{}\r\n\r\n{}",
        "{\"a\":\"}\r\n{\"}\r\n{\"b\":\"x\r\ny\"}",
        "{\"a\":{}\r\n{}}",
        "\r\n{}\r\n{}",
        "{}\r\n{}\r\n",
        "\n\n{}\n\n",
        "{}\r\n" + ETX + "{}\r\n{}",
        "{}" + ETX + "\r\n{}",
        "{}\r\n{" + ETX + "}\r\n{}",
        "}\r\n{}\r\n{",
        "{}\r\n}\n{\r\n{}",
        "{}\r {}\n\r{}\r\r{}",
        "}}\r\n\n{{\n}\n{",
        "",
        ETX,
    };
    WebsocketDataObjectSplitter splitter;
    const auto check = [&splitter](const std::string& text) {
        std::vector<std::string> pieces{"kept"};
        const bool any = splitter.splitJsonDataObjectString(text, pieces);
        std::vector<std::string> expected{"kept"};
        const std::vector<std::string> reference = referencePieces(text);
        expected.insert(expected.end(), reference.begin(), reference.end());
        EXPECT_TRUE(any);  // the entry that was there stays
        EXPECT_EQ(pieces, expected) << testing::PrintToString(text);
    };
    for (const auto& text : texts) check(text);

    // Texts of the characters that matter, in every arrangement a seeded
    // generator comes up with.
    const std::string alphabet = "{}\r\n \x03a";
    std::mt19937 generator(57);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        std::string text(length(generator), ' ');
        for (char& c : text) c = alphabet[pick(generator)];
        check(text);
    }
}

// Cutting a text costs about what a text of the same length costs whose
// objects are separated by single line feeds, whatever the separators.
// Replacing separators in place moved the rest of the text once per object,
// which made these texts cost hundreds of times more at this length.
TEST(WebsocketDataObjectSplitterTest, CuttingCostsAboutTheSameWhateverTheSeparators) {
    constexpr std::size_t SIZE = 256 * 1024;
    const auto textOf = [](const std::string& separator) {
        std::string text;
        while (text.size() < SIZE) text += "{}" + separator;
        return text;
    };
    WebsocketDataObjectSplitter splitter;
    const auto seconds = [&splitter](const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> pieces;
        splitter.splitJsonDataObjectString(text, pieces);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double baseline = std::min({seconds(textOf("\n")), seconds(textOf("\n")), seconds(textOf("\n"))});
    for (const std::string separator : {"\r\n", "\n\n", "\r\r\n\n"}) {
        const std::string text = textOf(separator);
        // The best of a few tries: a loaded machine slows single runs.
        double best = seconds(text);
        for (int i = 0; i < 4 && best > 8 * baseline; ++i) best = std::min(best, seconds(text));
        EXPECT_LT(best, 8 * baseline + 0.05) << testing::PrintToString(separator) << " took " << best
                                             << " s, single line feeds " << baseline << " s";
    }
}

struct Collector {
    std::vector<WebsocketDataEventPayload> seen;
    void onData(const WebsocketDataEventPayload& payload) {
        seen.push_back(payload);
        if (payload.data == "{\"stop\":1}") throw std::runtime_error("subscriber failed");
    }
};

TEST(WebsocketDataObjectSplitterTest, RaisesOneEventPerPieceWithTheFramesFlags) {
    WebsocketDataObjectSplitter splitter;
    Collector collector;
    splitter.socketDataAvailable += Poco::delegate(&collector, &Collector::onData);
    WebsocketDataEventPayload payload;
    payload.data = "{\"a\":1}\n{\"b\":2}";
    payload.flags = 129;
    splitter.onDataBlockAvailable(payload);
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[1].data, "{\"b\":2}");
    EXPECT_EQ(collector.seen[1].flags, 129);

    // A failing subscriber leaves the rest of that text unraised.
    payload.data = "{\"stop\":1}\n{\"c\":3}";
    EXPECT_THROW(splitter.onDataBlockAvailable(payload), std::runtime_error);
    EXPECT_EQ(collector.seen.size(), 3u);
    splitter.socketDataAvailable -= Poco::delegate(&collector, &Collector::onData);
}

}  // namespace
