#pragma once
// The frame that subscriptions of one event text in one group keep as the
// baseline of their change compare and periodic resend, held once for all.

#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/WebSocketResponseObject.h"

namespace Nubo {
namespace Service {

/// Holds the frame a member of the event last kept after a send. A member's
/// first frame carries a "timestamp" of its own load; once it is sent, a
/// kept frame that reads the same but for that time stamp serves the
/// member's compare and periodic resend exactly as its own would, so the
/// member keeps that one and its own is freed.
///
/// Frames are never changed once kept. The mutex is taken last (a
/// subscription may hold its own) and nothing is called under it.
class SharedBaseline {
public:
    using Frame = Poco::SharedPtr<Nubo::Command::WebSocketResponseObject>;

    /// The frame kept last; empty before the first.
    Frame get() const;
    /// Keeps `frame` (a member's new baseline) in place of the one before.
    void keep(const Frame& frame);

    /// True when the two frames have the same members, in the same order,
    /// with values of the same types and contents at every depth, apart from
    /// their top-level "timestamp" values (both have one or neither has).
    static bool sameButTimestamp(const Nubo::Command::WebSocketResponseObject& a,
                                 const Nubo::Command::WebSocketResponseObject& b);

private:
    mutable Poco::FastMutex m_mutex;
    Frame m_frame;
};

}  // namespace Service
}  // namespace Nubo
