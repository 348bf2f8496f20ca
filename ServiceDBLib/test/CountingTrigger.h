#pragma once
// The service's subscription trigger, counting the subscriptions' reads of
// the database (a group of equal subscriptions reads once per change).

#include <atomic>

#include "Mapping/MappingServiceSubscrTrigger.h"

class CountingTrigger : public Nubo::Mapping::MappingServiceSubscrTrigger {
public:
    using MappingServiceSubscrTrigger::MappingServiceSubscrTrigger;
    ~CountingTrigger() override { stopHandOver(); }
    bool fetchData(const Nubo::Service::SubscriptionRequest& request,
                   Nubo::Command::WebSocketResponseObject& response) const override {
        ++loads;
        return MappingServiceSubscrTrigger::fetchData(request, response);
    }
    mutable std::atomic<long> loads{0};
};
