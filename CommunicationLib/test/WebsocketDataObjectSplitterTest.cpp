#include <gtest/gtest.h>

#include <Poco/Delegate.h>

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
