#pragma once
// A subscription that sends the newest data of its event once per interval,
// whether or not they changed.

#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

/// Stays with the updater for its whole life. Before it has any frame it
/// waits a full interval between attempts rather than retrying at once.
class PeriodicSubscriptionObject : public SubscriptionObject {
public:
    PeriodicSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                               const Nubo::Command::WebSocketRequestObject& request);
    ~PeriodicSubscriptionObject() override = default;

    FramePtr subscribedDataChanged(const FramePtr& data) override;
    unsigned int getIdleTime() const override;
    bool tryToSendUpdate() override;
    bool canSendNow() const override;
    void handleNewScheduler() const override;

    /// Microseconds until the next period, 0 when due.
    Poco::Int64 nextPeriodicUpdate() const;

private:
    Poco::Int64 m_interval = 0;
    FramePtr m_newestFrame;
};

}  // namespace Service
}  // namespace Nubo
