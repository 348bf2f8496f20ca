/*
 * Decides whether a change made by a PUT, DELETE or POST request concerns a subscription.
 * canSubscriptionMatch first rules on the kinds of the two paths alone, answering never, always or
 * by criteria. Only when the answer is by criteria does subscriptionApplies run the subscription's
 * field and search criteria against the change's fields and payload. Where the payload is missing,
 * the check accepts the change and leaves the final say to the data compare. compareFields serves
 * the DELETE case by looking for a field name that the change and the subscription share.
 */
#include "SubscriptionHandling/SubscriptionMatching.h"

#include "Nubo/Command/QueryFilterJSON.h"
#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionRequest.h"

namespace Nubo {
namespace Service {

using Nubo::Command::AnyValueSearch;
using Nubo::Command::AttributeValueSearch;
using Nubo::Command::FilterParameter;
using Nubo::Command::HttpRequest;
using Nubo::Command::QueryFilterJSON;
using Nubo::Command::RenderCriterion;
using Nubo::Command::RequestBase;
using Nubo::Command::SearchCriterion;
using Nubo::Command::UrlPath;

namespace {

const std::string APPLIES = "subscriptionApplies";

// d is compareCharacteristic of the subscribed path against the changed one; a PUT reaches only
// subscriptions at d 1, and only when the change is at a service or an element.
SubscriptionMatch matchPut(int d, UrlPath::Characteristic changed) {
    if (d == 1 && (changed == UrlPath::SERVICE || changed == UrlPath::ELEMENT)) return MATCH_ALWAYS;
    return MATCH_NEVER;
}

SubscriptionMatch matchDelete(int d, UrlPath::Characteristic changed, bool withFields) {
    if (d == 1) {
        if (changed == UrlPath::SERVICE) return MATCH_ALWAYS;
        // At d 1, a DELETE of just some fields matches nothing unless the change is at service
        // level.
        if (withFields) return MATCH_NEVER;
        return changed == UrlPath::ELEMENT ? MATCH_ALWAYS : MATCH_NEVER;
    }
    // Example: an element DELETE at d 0 always matches, but a DELETE that names fields must pass
    // the field criteria.
    if (d == 0 && changed == UrlPath::ELEMENT) return withFields ? MATCH_BY_CRITERIA : MATCH_ALWAYS;
    return MATCH_NEVER;
}

SubscriptionMatch matchPost(int d, UrlPath::Characteristic changed) {
    // A POST at d 0 to a service or resource always matches; one to an element, like any element
    // POST at d 1, depends on the criteria.
    if (d == 0) {
        if (changed == UrlPath::SERVICE || changed == UrlPath::RESOURCE) return MATCH_ALWAYS;
        return changed == UrlPath::ELEMENT ? MATCH_BY_CRITERIA : MATCH_NEVER;
    }
    if (d == 1 && changed == UrlPath::ELEMENT) return MATCH_BY_CRITERIA;
    return MATCH_NEVER;
}

bool emptyData(const Poco::JSON::Object* data) { return data == nullptr || data->size() == 0; }

/// The criteria steps; exceptions are the caller's.
bool criteriaApply(HttpRequest::RequestType type, const RequestBase& change, const Poco::JSON::Object* data,
                   const SubscriptionRequest& subscription) {
    if (subscription.hasFieldsCriteria()) {
        if (type == HttpRequest::DELETE) {
            // A DELETE is refused only when it names fields and none of them is a field the
            // subscription selects; a DELETE without fields passes.
            if (change.hasFieldsCriteria() && !compareFields(change, subscription)) {
                SERVICE_LOG(8, APPLIES + ":false (DELETEd no relevant fields)");
                return false;
            }
        } else {
            if (emptyData(data)) {
                SERVICE_LOG(7, "Missing Request-Payload for $fields check, accept event now and do data compare");
                return true;
            }
            const RequestBase::CriteriaList<RenderCriterion>* fields = nullptr;
            // The payload must contain the subscription's selected fields; if no fields parameter
            // can be obtained, this check is skipped.
            if (RequestBase::getCriteria<FilterParameter, RenderCriterion>(fields, subscription.getRenderCriteria()) &&
                !QueryFilterJSON::findContainedFields(*data, fields)) {
                SERVICE_LOG(8, APPLIES + ":false (not all relevant fields changed)");
                return false;
            }
        }
    }
    if (subscription.hasSearchCriteria()) {
        // Search criteria need the payload too; without one the change is accepted.
        if (emptyData(data)) {
            SERVICE_LOG(7, "Missing Request-Payload for search criteria check, accept event now and do data compare");
            return true;
        }
        if (subscription.hasFreetextCriteria()) {
            QueryFilterJSON::FreetextSearches freetexts;
            RequestBase::extractCriteria<AnyValueSearch, SearchCriterion>(freetexts, subscription.getSearchCriteria());
            if (!QueryFilterJSON::findContainedFreetexts(*data, freetexts)) {
                SERVICE_LOG(8, APPLIES + ":false (not all relevant freetexts matched)");
                return false;
            }
        }
        if (subscription.hasAttributeCriteria()) {
            QueryFilterJSON::AttributeSearches attributes;
            RequestBase::extractCriteria<AttributeValueSearch, SearchCriterion>(attributes,
                                                                                subscription.getSearchCriteria());
            if (!QueryFilterJSON::findContainedAttributePairs(*data, attributes)) {
                // A changed element may still enter or leave a searched
                // resource list: the list's own compare decides.
                if (subscription.getUrlPath().getCharacteristic() == UrlPath::RESOURCE) return true;
                SERVICE_LOG(8, APPLIES + ":false (not all relevant attribute pairs matched)");
                return false;
            }
        }
    }
    SERVICE_LOG(8, APPLIES + ":true");
    return true;
}

}  // namespace

SubscriptionMatch canSubscriptionMatch(HttpRequest::RequestType type, const UrlPath& changed,
                                       const UrlPath& subscribed, bool changeHasFields) {
    const int d = UrlPath::compareCharacteristic(subscribed.getCharacteristic(), changed.getCharacteristic());
    switch (type) {
        case HttpRequest::PUT:
            return matchPut(d, changed.getCharacteristic());
        case HttpRequest::DELETE:
            return matchDelete(d, changed.getCharacteristic(), changeHasFields);
        case HttpRequest::POST:
            return matchPost(d, changed.getCharacteristic());
        default:
            return MATCH_NEVER;
    }
}

bool subscriptionApplies(HttpRequest::RequestType type, const RequestBase& change, const Poco::JSON::Object* data,
                         const SubscriptionRequest* subscription) {
    if (subscription == nullptr) {
        SERVICE_LOG(3, "SubscriptionManager::subscriptionApplies - failed because subscription is invalid");
        return false;
    }
    SERVICE_LOG(8, APPLIES + " testing " + subscription->getUrlPath().getUri().toString());
    // The change's fields only affect DELETE matching; PUT and POST ignore them.
    switch (canSubscriptionMatch(type, change.getUrlPath(), subscription->getUrlPath(), change.hasFieldsCriteria())) {
        case MATCH_NEVER:
            SERVICE_LOG(8, APPLIES + ":false (subscription can't match)");
            return false;
        case MATCH_ALWAYS:
            SERVICE_LOG(8, APPLIES + ":true (subscription matches)");
            return true;
        default:
            break;
    }
    // A by-criteria match with nothing to check counts as applying.
    if (!subscription->hasAnyCriteria()) {
        SERVICE_LOG(8, APPLIES + ":true (no criteria)");
        return true;
    }
    // Any exception from the criteria steps, the query filters included, becomes false with a log
    // entry.
    try {
        return criteriaApply(type, change, data, *subscription);
    } catch (...) {
        SERVICE_LOG(3, "Subscription--Update failed due to unexpected error.");
        return false;
    }
}

bool compareFields(const RequestBase& change, const SubscriptionRequest& subscription) {
    std::vector<Poco::SharedPtr<FilterParameter>> own;
    RequestBase::extractCriteria<FilterParameter, RenderCriterion>(own, subscription.getRenderCriteria());
    // If either side lacks a fields parameter the result is false and an error is logged; for a
    // DELETE that names fields, this means the change is refused.
    if (own.empty()) {
        SERVICE_LOG(3, "Failed to get criteria from Subscription to compare fields.");
        return false;
    }
    std::vector<Poco::SharedPtr<FilterParameter>> changed;
    RequestBase::extractCriteria<FilterParameter, RenderCriterion>(changed, change.getRenderCriteria());
    if (changed.empty()) {
        SERVICE_LOG(3, "Failed to get criteria from Request to compare fields.");
        return false;
    }
    for (const auto& parameter : own) {
        if (parameter.isNull()) continue;
        for (const auto& field : parameter->getFields()) {
            for (const auto& other : changed) {
                if (other.isNull()) continue;
                for (const auto& otherField : other->getFields()) {
                    // Returns true on the first name the two share; for example, subscription
                    // fields a,b against changed fields b,c match on b, whatever the order.
                    if (field.getName() == otherField.getName()) return true;
                }
            }
        }
    }
    return false;
}

}  // namespace Service
}  // namespace Nubo
