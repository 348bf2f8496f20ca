#pragma once
// The payloads of the subscription manager's events: each carries the
// subscription concerned.

#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

/// Raised before a subscription is stored; a listener refuses it by calling
/// `subscription->cancel`.
struct SubscriptionSubscribingEventPayload {
    SubscriptionObjectPtr subscription;
};

struct SubscriptionAddedEventPayload {
    SubscriptionObjectPtr subscription;
};

struct SubscriptionRemovedEventPayload {
    SubscriptionObjectPtr subscription;
};

}  // namespace Service
}  // namespace Nubo
