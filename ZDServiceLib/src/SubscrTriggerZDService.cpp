#include "ZDService/SubscrTriggerZDService.h"

#include <stdexcept>

#include "ZDService/ZDServiceJSONDataCache.h"

namespace Nubo {
namespace ZDService {

namespace {

ZDServiceJSONDataCache* required(ZDServiceJSONDataCache* cache) {
    if (cache == nullptr) throw std::invalid_argument("mandatory dependency to JSONDataCache is null");
    return cache;
}

}  // namespace

SubscrTriggerZDService::SubscrTriggerZDService(Util::MessageSync& sync, ZDServiceJSONDataCache* cache)
    : MappingServiceSubscrTrigger(sync, nullptr), m_cache(required(cache)) {}

SubscrTriggerZDService::~SubscrTriggerZDService() {
    // Work running on the worker may be about to call `getDataCache`: it
    // ends before this part goes.
    stopHandOver();
}

JSONDataCache::JSONDataCache* SubscrTriggerZDService::getDataCache() const { return m_cache; }

}  // namespace ZDService
}  // namespace Nubo
