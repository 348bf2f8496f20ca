#include "Nubo/Net/WebsocketDataObjectSplitter.h"

#include <chrono>
#include <utility>

#include <Poco/RWLock.h>
#include <Poco/RegularExpression.h>
#include <Poco/StringTokenizer.h>

#include "Nubo/Net/WebSocketProxy.h"

namespace Nubo {
namespace Net {

namespace {

const std::string SPLIT_DELIMITER = "\n";

// The longest the pieces of one text hold the worker in one go.
constexpr std::chrono::milliseconds SLICE{20};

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
    // Every run of line breaks between "}" and "{" becomes one ETX. Matches
    // never overlap (each holds one "}", at its start) and an ETX never
    // makes a new one, so one pass that copies what lies between the matches
    // gives what replacing the first match again and again would give, at a
    // cost in proportion to the text's length whatever the separators:
    // replacing in place moved the whole rest of the text once per object
    // whenever a separator was longer than one line feed.
    Poco::RegularExpression expression(betweenObjectsPattern());
    std::string joined;
    joined.reserve(text.size());
    std::string::size_type copied = 0;
    Poco::RegularExpression::Match match;
    while (copied < text.size() && expression.match(text, copied, match) > 0) {
        joined.append(text, copied, match.offset - copied);
        joined += betweenObjectsReplacement();
        copied = match.offset + match.length;
    }
    if (copied < text.size()) joined.append(text, copied, std::string::npos);
    return m_etx.splitJsonDataObjectString(joined, pieces);
}

struct WebsocketDataObjectSplitter::Text {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    const WebSocketProxy* proxy = nullptr;
    std::unique_ptr<WebSocketProxy> kept;
    std::string extra;
    int flags = 0;
};

struct WebsocketDataObjectSplitter::Link {
    Poco::RWLock lock;
    WebsocketDataObjectSplitter* splitter = nullptr;
};

WebsocketDataObjectSplitter::WebsocketDataObjectSplitter()
    : m_strategy(new NewlineSplitStrategy()), m_link(std::make_shared<Link>()) {
    m_link->splitter = this;
}

WebsocketDataObjectSplitter::~WebsocketDataObjectSplitter() {
    {
        Poco::ScopedWriteRWLock lock(m_link->lock);
        m_link->splitter = nullptr;
    }
    delete m_strategy;
}

bool WebsocketDataObjectSplitter::splitJsonDataObjectString(const std::string& text,
                                                            std::vector<std::string>& pieces) const {
    return m_strategy != nullptr && m_strategy->splitJsonDataObjectString(text, pieces);
}

void WebsocketDataObjectSplitter::onDataBlockAvailable(const WebsocketDataEventPayload& payload) {
    if (m_strategy == nullptr) return;
    auto text = std::make_shared<Text>();
    if (!m_strategy->splitJsonDataObjectString(payload.data, text->pieces)) return;
    text->proxy = payload.proxy;
    text->extra = payload.extra;
    text->flags = payload.flags;
    if (!raiseSlice(*text)) return;

    // The event's proxy is valid only while the event is raised: the rest
    // keeps a copy of its own.
    if (payload.proxy != nullptr) {
        text->kept.reset(new WebSocketProxy(*payload.proxy));
        text->proxy = text->kept.get();
        const std::weak_ptr<Link> link = m_link;
        const bool left = text->kept->continueLater([link, text] {
            const std::shared_ptr<Link> splitter = link.lock();
            if (!splitter) return false;
            Poco::ScopedReadRWLock lock(splitter->lock);
            return splitter->splitter != nullptr && splitter->splitter->raiseSlice(*text);
        });
        if (left) return;
        if (text->kept->isRemoved()) return;  // nobody to serve any more
    }
    while (raiseSlice(*text)) {
    }
}

bool WebsocketDataObjectSplitter::raiseSlice(Text& text) {
    const auto end = std::chrono::steady_clock::now() + SLICE;
    while (text.next < text.pieces.size()) {
        // Each event carries its own piece only; a piece is raised once, so
        // it is moved out.
        WebsocketDataEventPayload part;
        part.proxy = text.proxy;
        part.extra = text.extra;
        part.flags = text.flags;
        part.data = std::move(text.pieces[text.next++]);
        socketDataAvailable.notify(this, part);
        if (std::chrono::steady_clock::now() >= end) break;
    }
    return text.next < text.pieces.size();
}

std::string WebsocketDataObjectSplitter::GetSplitDelemiter() { return SPLIT_DELIMITER; }

}  // namespace Net
}  // namespace Nubo
