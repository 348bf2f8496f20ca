#pragma once
// A subscription that sends when the data of its event change, never more
// often than its update limit and only when the data differ from the last
// frame sent.

#include <memory>

#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

class SubscriptionSurveillance;

/// A change held back by the update limit is sent by the updater once the
/// limit has passed: its attempt hands the load of the data as they are
/// then to where the data live (`ISubscriptionDataSource::runWhereDataLive`)
/// and goes on without waiting; there the frame is compared and sent.
/// Meanwhile the updater loads nothing more for it. A load that could not
/// run there ends the change as a failed load does (nothing sent). Whatever
/// else the handed-over load throws (the load itself, the surveillance, the
/// compare, the send) is logged, ends the load and leaves the change
/// pending: it is tried again at the updater's next pass, which the failure
/// does not bring forward.
class OnChangeSubscriptionObject : public SubscriptionObject {
public:
    /// Watched by `surveillance` when it is given.
    OnChangeSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                               const Nubo::Command::WebSocketRequestObject& request,
                               const std::shared_ptr<SubscriptionSurveillance>& surveillance = nullptr);
    ~OnChangeSubscriptionObject() override;

    FramePtr subscribedDataChanged(const FramePtr& data) override;
    unsigned int getIdleTime() const override;
    bool tryToSendUpdate() override;
    bool canSendNow() const override;
    void handleNewScheduler() const override {}
    /// Its update limit.
    Poco::Int64 pace() const override { return m_updateLimit; }

    /// Lists (root, service, resource) compare their entries' ids, anything
    /// else its data; then registers with the surveillance.
    void initializeDataCompare(const Nubo::Command::WebSocketRequestObject& request);
    bool isNewNotification(const FramePtr& frame) const;
    /// Sends a pending change when the update limit allows; false when it
    /// must wait.
    bool sendUpdate(FramePtr frame);

private:
    void report(int event);
    /// Ends the load that an attempt handed over: loads when `runs` and
    /// sends what changed, or queues the subscription again; never throws.
    void finishLoad(bool runs);
    /// The part of `finishLoad` that may throw: false when the load failed
    /// (logged) and the change is to be tried again.
    bool endLoad(bool runs);

    Poco::Int64 m_updateLimit;
    bool m_changePending = false;
    /// An attempt handed a load over, which has not ended yet.
    bool m_loading = false;
    DataCompare m_dataCompare = nullptr;
    std::shared_ptr<SubscriptionSurveillance> m_surveillance;
};

}  // namespace Service
}  // namespace Nubo
