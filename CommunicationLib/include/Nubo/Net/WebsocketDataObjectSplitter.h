#pragma once
// Cuts one received WebSocket text into the JSON request texts it holds.

#include <memory>
#include <string>
#include <vector>

#include "Nubo/Net/WebsocketEvents.h"

namespace Nubo {
namespace Net {

/// A rule that cuts a text into pieces.
class ISplitStrategy {
public:
    virtual ~ISplitStrategy() = default;
    /// Appends the pieces of `text` to `pieces`; true when `pieces` is not
    /// empty afterwards.
    virtual bool splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const = 0;
};

/// Cuts at every ETX character (0x03); empty pieces are dropped.
class ETXSplitStrategy : public ISplitStrategy {
public:
    bool splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const override;

private:
    std::string m_separator = std::string(1, '\x03');
};

/// Cuts between objects: every run of carriage returns and line feeds that
/// lies directly between "}" and "{" is a cut; an ETX cuts as well. Line
/// breaks elsewhere stay in the pieces.
class NewlineSplitStrategy : public ISplitStrategy {
public:
    bool splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const override;

private:
    std::string m_separator = std::string(1, '\x03');
    ETXSplitStrategy m_etx;
};

/// Raises its own `socketDataAvailable` once per piece of each received text,
/// on the thread that delivers the text, in order; a subscriber's exception
/// leaves the remaining pieces of that text unraised.
///
/// A text whose pieces take longer than a slice (a few hundredths of a
/// second) does not hold the manager's worker: what is left of it is handed
/// to the manager (`WebSocketProxy::continueLater`), which comes back to it
/// after the other connections' waiting messages and holds the connection's
/// later texts until it is done, and drops it once the connection is gone.
/// Where the manager cannot take it (a text delivered by anyone but the
/// manager's worker), the whole text is raised at once.
class WebsocketDataObjectSplitter : public IWebsocketDataEventDispatcher {
public:
    WebsocketDataObjectSplitter();
    /// Waits for a slice being raised from a rest left with the manager;
    /// rests left there are dropped. Its owner destroys it on a thread that
    /// raises none of its events, once it has left the manager's data event:
    /// never one of its own subscribers during a slice, which would wait
    /// forever for the lock that its own slice holds (or, in a text's first
    /// slice, destroy the splitter under its running `onDataBlockAvailable`).
    ~WebsocketDataObjectSplitter() override;

    WebsocketDataObjectSplitter(const WebsocketDataObjectSplitter&) = delete;
    WebsocketDataObjectSplitter& operator=(const WebsocketDataObjectSplitter&) = delete;

    bool splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const;
    /// The delegate for the connection manager's data event.
    void onDataBlockAvailable(const WebsocketDataEventPayload& payload);

    static std::string GetSplitDelemiter();

private:
    /// The pieces of one text, with what each piece's event carries besides
    /// its text; its own proxy when the text is left for later.
    struct Text;
    /// The splitter as its rests left with the manager see it: cleared,
    /// under the write lock, when the splitter goes.
    struct Link;

    /// Raises the text's next pieces for at most one slice; true when some
    /// are left.
    bool raiseSlice(Text& text);

    ISplitStrategy* m_strategy;
    std::shared_ptr<Link> m_link;
};

}  // namespace Net
}  // namespace Nubo
