#pragma once
// The frame built for the latest change of a group's data, kept once for all
// members of the group (subscriptions of one path and query), so that a
// member that loads only when it is due takes it instead of loading again.

#include <cstdint>
#include <mutex>

#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

#include "Nubo/Command/WebSocketResponseObject.h"

namespace Nubo {
namespace Service {

/// Changes are numbered. The subscription manager hands each change to the
/// members of the group within a `Change`, which ends with the frame they
/// handed along, if any. A member that only notes a change (`note`) later
/// takes the frame of the latest change (`latest`), or loads and offers what
/// it loaded (`offer`) to the members after it.
///
/// A frame is kept for a change only when it was built after that change
/// began: while the change is the latest one, it carries the data the change
/// left, and those of every change before. Frames are never changed once
/// kept.
///
/// Threading: any thread, and none waits here for another (the walks run
/// on the thread that owns the data, which also loads for members that only
/// noted a change). The mutex is taken last (a subscription may hold its
/// own) and nothing is called under it.
class GroupFrame {
public:
    using Frame = Poco::SharedPtr<Nubo::Command::WebSocketResponseObject>;

    /// A change being handed to the members: begun on construction (the
    /// frame of the change before no longer serves), ended by `end` or, when
    /// an exception leaves first, on destruction without a frame.
    class Change {
    public:
        explicit Change(GroupFrame& frame);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

        /// The members have heard of the change: `frame` (when not empty) is
        /// what one of them built for it.
        void end(const Frame& frame);

    private:
        GroupFrame& m_frame;
        const std::uint64_t m_number;
        bool m_ended = false;
    };

    /// A member hears of a change. Returns the time (`Poco::Clock`) before
    /// which the group's next change is not expected: as long after the
    /// beginning of this change as the change before came before it. 0 when
    /// that is not known: before the group's second change, and when no walk
    /// of the group is under way (the member is told on its own; a new change
    /// begins and ends at once, whose frame nobody has yet).
    Poco::Int64 note();
    /// The frame kept for the latest change, empty when none is, and in
    /// `change` that change's number. Never waits: while a change is being
    /// handed to the members no frame is kept yet, and a member that loads
    /// meanwhile offers what it loaded for that change.
    Frame latest(std::uint64_t& change) const;
    /// Keeps `frame`, loaded after `change` began, as the frame of `change`
    /// unless a later change began or a frame is kept already.
    void offer(std::uint64_t change, const Frame& frame);
private:
    std::uint64_t begin();
    void end(std::uint64_t change, const Frame& frame);

    mutable std::mutex m_mutex;
    std::uint64_t m_change = 0;
    bool m_underWay = false;
    /// When the last change began to be handed to the members
    /// (`Poco::Clock`), 0 before the first; and when the next is expected,
    /// 0 before the second.
    Poco::Int64 m_lastBegin = 0;
    Poco::Int64 m_nextExpected = 0;
    Frame m_frame;
};

}  // namespace Service
}  // namespace Nubo
