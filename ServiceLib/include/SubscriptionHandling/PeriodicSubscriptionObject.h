#pragma once
// A subscription that sends the newest data of its event once per interval,
// whether or not they changed.

#include <cstdint>

#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

/// Stays with the updater for its whole life. Before it has any frame it
/// waits a full interval between attempts rather than retrying at once.
///
/// A change costs it no load of its own while its period is further off than
/// the group's next change is likely to be: it keeps the frame another
/// member of its group built for the change, or notes that its data changed.
/// Once its period has come, the updater's attempt hands the load to where
/// the data live (`ISubscriptionDataSource::runWhereDataLive`) and goes on
/// without waiting; there the frame its group keeps for the latest change is
/// taken, or the data are loaded as they are then, and the frame goes out as
/// soon as it is in. Meanwhile the updater sends nothing for it and loads
/// nothing more. One due sooner than the next change loads at the change, on
/// the changing thread. A load that fails, throws or is dropped leaves the
/// change noted for the next period, and the frame before goes out for this
/// one.
class PeriodicSubscriptionObject : public SubscriptionObject {
public:
    PeriodicSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                               const Nubo::Command::WebSocketRequestObject& request);
    ~PeriodicSubscriptionObject() override = default;

    /// Returns the frame it keeps from `data` or loaded, or an empty one when
    /// it only noted the change (never a frame of an earlier change).
    FramePtr subscribedDataChanged(const FramePtr& data) override;
    unsigned int getIdleTime() const override;
    bool tryToSendUpdate() override;
    bool canSendNow() const override;
    void handleNewScheduler() const override;
    /// Its interval.
    Poco::Int64 pace() const override { return m_interval; }

    /// Microseconds until the next period, 0 when due.
    Poco::Int64 nextPeriodicUpdate() const;

private:
    /// The frame of the group's latest change, or the data loaded now;
    /// empty when the load failed or threw (logged). Never throws, never
    /// waits for a walk of the group.
    FramePtr currentFrame() const;
    /// Ends the load that the attempt handed over when the change frame
    /// counter read `taken`: with the current frame when `runs`, else as a
    /// failed load. Sends the frame when the period allows.
    void finishLoad(bool runs, std::uint64_t taken);
    /// The caller holds the mutex. Sends the newest frame (or, without one,
    /// the last sent) with a new "timestamp".
    void sendNewest();
    /// The caller holds the mutex. `frame`, built for the change being
    /// handed out, is the newest frame.
    void keepFrameOfChange(const FramePtr& frame);

    Poco::Int64 m_interval = 0;
    FramePtr m_newestFrame;
    /// A change was noted and its data not yet taken.
    bool m_changeNoted = false;
    /// The attempt of a period that has come handed a load over, which has
    /// not ended yet.
    bool m_loading = false;
    /// Counts the frames kept at a change, so that a load of the updater's
    /// that finishes after one does not replace it.
    std::uint64_t m_changeFrames = 0;
};

}  // namespace Service
}  // namespace Nubo
