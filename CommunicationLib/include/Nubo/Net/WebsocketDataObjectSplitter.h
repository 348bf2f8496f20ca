#pragma once
// Cuts one received WebSocket text into the JSON request texts it holds.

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
class WebsocketDataObjectSplitter : public IWebsocketDataEventDispatcher {
public:
    WebsocketDataObjectSplitter();
    ~WebsocketDataObjectSplitter() override;

    WebsocketDataObjectSplitter(const WebsocketDataObjectSplitter&) = delete;
    WebsocketDataObjectSplitter& operator=(const WebsocketDataObjectSplitter&) = delete;

    bool splitJsonDataObjectString(const std::string& text, std::vector<std::string>& pieces) const;
    /// The delegate for the connection manager's data event.
    void onDataBlockAvailable(const WebsocketDataEventPayload& payload);

    static std::string GetSplitDelemiter();

private:
    ISplitStrategy* m_strategy;
};

}  // namespace Net
}  // namespace Nubo
