#pragma once
// Whether a change of the service's data concerns a group of subscriptions:
// by the kind of change and the levels of the two paths, then by the
// subscription's "$fields" and search criteria.

#include <Poco/JSON/Object.h>

#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace Service {

class SubscriptionRequest;

enum SubscriptionMatch {
    /// The change concerns the subscription; its criteria are not consulted.
    MATCH_ALWAYS = 0,
    /// The change cannot concern the subscription.
    MATCH_NEVER = 1,
    /// The subscription's criteria decide.
    MATCH_BY_CRITERIA = 2
};

/// A pure table of request type, level difference (changed path minus
/// subscription path) and kind of changed path.
SubscriptionMatch canSubscriptionMatch(Nubo::Command::HttpRequest::RequestType type,
                                       const Nubo::Command::UrlPath& changed,
                                       const Nubo::Command::UrlPath& subscribed, bool changeHasFields);

/// Missing data never suppresses a notification: the subscription's own data
/// compare decides then.
bool subscriptionApplies(Nubo::Command::HttpRequest::RequestType type, const Nubo::Command::RequestBase& change,
                         const Poco::JSON::Object* data, const SubscriptionRequest* subscription);

/// True when a field of the subscription's "$fields" is also named in the
/// change's "$fields".
bool compareFields(const Nubo::Command::RequestBase& change, const SubscriptionRequest& subscription);

}  // namespace Service
}  // namespace Nubo
