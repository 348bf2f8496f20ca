#include "Nubo/Net/WebsocketDataObjectSplitter.h"

#include <Poco/RegularExpression.h>
#include <Poco/StringTokenizer.h>

namespace Nubo {
namespace Net {

namespace {

const std::string SPLIT_DELIMITER = "\n";

const std::string& betweenObjectsPattern() {
    static const std::string pattern = "(}\r*\n+{)";
    return pattern;
}

const std::string& betweenObjectsReplacement() {
    static const std::string replacement = std::string("}") + '\x03' + "{";
    return replacement;
}

}  // namespace

bool ETXSplitStrategy::splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const {
    Poco::StringTokenizer tokens(text, m_separator, Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const auto& token : tokens) pieces.push_back(token);
    return !pieces.empty();
}

bool NewlineSplitStrategy::splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const {
    std::string copy = text;
    // Each search goes on where the last replacement ended instead of at the
    // start: no replacement holds a line break, so the result is the same,
    // and a text with many objects is scanned once.
    Poco::RegularExpression expression(betweenObjectsPattern());
    std::string::size_type offset = 0;
    Poco::RegularExpression::Match match;
    while (expression.match(copy, offset, match) > 0) {
        copy.replace(match.offset, match.length, betweenObjectsReplacement());
        // The replacement's "{" may start the next match.
        offset = match.offset + betweenObjectsReplacement().size() - 1;
    }
    return m_etx.splitJsonDataObjectString(copy, pieces);
}

WebsocketDataObjectSplitter::WebsocketDataObjectSplitter() : m_strategy(new NewlineSplitStrategy()) {}

WebsocketDataObjectSplitter::~WebsocketDataObjectSplitter() { delete m_strategy; }

bool WebsocketDataObjectSplitter::splitJsonDataObjectString(const std::string& text,
                                                            std::vector<std::string>& pieces) const {
    return m_strategy != nullptr && m_strategy->splitJsonDataObjectString(text, pieces);
}

void WebsocketDataObjectSplitter::onDataBlockAvailable(const WebsocketDataEventPayload& payload) {
    if (m_strategy == nullptr) return;
    std::vector<std::string> pieces;
    if (!m_strategy->splitJsonDataObjectString(payload.data, pieces)) return;
    for (const auto& piece : pieces) {
        WebsocketDataEventPayload part = payload;
        part.data = piece;
        socketDataAvailable.notify(this, part);
    }
}

std::string WebsocketDataObjectSplitter::GetSplitDelemiter() { return SPLIT_DELIMITER; }

}  // namespace Net
}  // namespace Nubo
