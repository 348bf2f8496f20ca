#pragma once
// A subscription that sends when the data of its event change, never more
// often than its update limit and only when the data differ from the last
// frame sent.

#include <memory>

#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

class SubscriptionSurveillance;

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

    /// Lists (root, service, resource) compare their entries' ids, anything
    /// else its data; then registers with the surveillance.
    void initializeDataCompare(const Nubo::Command::WebSocketRequestObject& request);
    bool isNewNotification(const FramePtr& frame) const;
    /// Sends a pending change when the update limit allows; false when it
    /// must wait.
    bool sendUpdate(FramePtr frame);

private:
    void report(int event);

    Poco::Int64 m_updateLimit;
    bool m_changePending = false;
    DataCompare m_dataCompare = nullptr;
    std::shared_ptr<SubscriptionSurveillance> m_surveillance;
};

}  // namespace Service
}  // namespace Nubo
