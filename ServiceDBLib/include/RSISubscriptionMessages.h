#pragma once
// The worker messages through which subscriptions read the service database
// from threads that do not own it.

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/UrlPath.h"
#include "Nubo/Util/DataWaitMessageBase.h"
#include "SubscriptionHandling/ISubscriptionDataSource.h"
#include "SubscriptionHandling/SubscriptionRequest.h"

namespace Nubo {

/// Everything a message refers to belongs to the sender, which waits until
/// the worker is done with the message. A throwing read leaves the result
/// false; so does a message dropped because the queue closed.

/// Loads a subscription's data; queued at priority 20.
class RSISubscriptionUpdateMessage : public Util::DataWaitMessageBase {
public:
    struct Parameter {
        Parameter(JSONDataCache::JSONDataCache& cache, const Service::SubscriptionRequest& request,
                  Command::WebSocketResponseObject& response)
            : cache(cache), request(request), response(response) {}

        bool result = false;
        JSONDataCache::JSONDataCache& cache;
        const Service::SubscriptionRequest& request;
        Command::WebSocketResponseObject& response;
    };

    RSISubscriptionUpdateMessage(Parameter* parameter, const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject);
    void processData() override;

protected:
    ~RSISubscriptionUpdateMessage() override;

private:
    Parameter* m_parameter;
};

/// Checks that a new subscription's target exists; queued at priority 15,
/// ahead of requests and updates.
class RSISubscriptionVerifyMessage : public Util::DataWaitMessageBase {
public:
    RSISubscriptionVerifyMessage(JSONDataCache::JSONDataCache& cache, const Command::UrlPath& path,
                                 const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject, bool* result);
    void processData() override;

protected:
    ~RSISubscriptionVerifyMessage() override;

private:
    JSONDataCache::JSONDataCache& m_cache;
    const Command::UrlPath& m_path;
    bool* m_result;
};

}  // namespace Nubo
