#pragma once
// The JSON text of a frame that several subscriptions send: built once while
// a change is handed along one group.

#include <string>

#include <Poco/SharedPtr.h>

#include "Nubo/Command/WebSocketResponseObject.h"

namespace Nubo {
namespace Service {

/// While a scope lives on a thread, the text of the frame last sent there is
/// kept, and a send of that same frame on that thread takes the kept text
/// instead of writing the frame out again. Frames are not changed once they
/// are handed to a group, so equal pointers mean equal texts; the scope holds
/// a share of the frame, so that its address cannot be reused meanwhile.
/// Without a scope every send writes its frame out.
class SharedFrameText {
public:
    using Frame = Poco::SharedPtr<Nubo::Command::WebSocketResponseObject>;

    SharedFrameText();
    ~SharedFrameText();
    SharedFrameText(const SharedFrameText&) = delete;
    SharedFrameText& operator=(const SharedFrameText&) = delete;

    /// The text of a non-empty `frame`: the one kept by the thread's scope
    /// when there is one, else `buffer`, filled for this call.
    static const std::string& textOf(const Frame& frame, std::string& buffer);

private:
    SharedFrameText* m_outer;
    Frame m_frame;
    std::string m_text;
};

}  // namespace Service
}  // namespace Nubo
