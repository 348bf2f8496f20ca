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
/// A change costs it no load of its own: it keeps the frame another member
/// of its group built for the change, or notes that its data changed and,
/// once its period has come, takes the frame of that change that its group
/// keeps or loads the data as they are then (outside its mutex). A load
/// that fails or throws leaves the change noted for the next period, and
/// the frame before goes out for this one.
class PeriodicSubscriptionObject : public SubscriptionObject {
public:
    PeriodicSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                               const Nubo::Command::WebSocketRequestObject& request);
    ~PeriodicSubscriptionObject() override = default;

    /// Returns the frame it keeps from `data`, or an empty one when it only
    /// noted the change (never a frame of an earlier change).
    FramePtr subscribedDataChanged(const FramePtr& data) override;
    unsigned int getIdleTime() const override;
    bool tryToSendUpdate() override;
    bool canSendNow() const override;
    void handleNewScheduler() const override;

    /// Microseconds until the next period, 0 when due.
    Poco::Int64 nextPeriodicUpdate() const;

private:
    /// The frame of the group's change `change`, or the data loaded now;
    /// empty when the load failed or threw (logged).
    FramePtr frameOfChange(std::uint64_t change) const;
    /// The caller holds the mutex. Sends the newest frame (or, without one,
    /// the last sent) with a new "timestamp".
    void sendNewest();

    Poco::Int64 m_interval = 0;
    FramePtr m_newestFrame;
    /// The number (`GroupFrame`) of the change noted and not yet loaded; 0
    /// when none is.
    std::uint64_t m_changeNoted = 0;
    /// Counts the frames taken from the group, so that a load that finishes
    /// after one does not replace it.
    std::uint64_t m_framesTaken = 0;
};

}  // namespace Service
}  // namespace Nubo
