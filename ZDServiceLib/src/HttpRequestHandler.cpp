/*
 * Each handler method looks up the registered data cache anew for its request through `withCache`
 * and passes the request and response straight into one cache operation. Nothing is kept between
 * requests, so a cache registered or removed while the servers run is seen by the next request.
 * The cache operation alone fills the response and chooses the status.
 */
#include "ZDService/HttpRequestHandler.h"

#include <functional>
#include <string>

#include <Poco/Net/HTTPResponse.h>

#include "ApplicationServices.h"
#include "ZDLog.h"
#include "ZDService/ZDServiceJSONDataCache.h"

namespace Nubo {
namespace ZDService {

namespace {

using HTTPStatus = HttpRequestHandlerBase::HTTPStatus;

/// Runs `serve` on the registered data cache, which it keeps for the call;
/// 500 with a fatal record when none is registered.
HTTPStatus withCache(const char* operation, const std::function<HTTPStatus(ZDServiceJSONDataCache&)>& serve) {
    Poco::SharedPtr<ZDServiceJSONDataCache> cache = ApplicationServices::getService<ZDServiceJSONDataCache>();
    if (cache.isNull()) {
        // Priority 1 is Poco's fatal level. The record names the method that failed, for example
        // "processPostRequest Unable to get ZD Service JSON datacache".
        ZD_LOG(1, std::string(operation) + " Unable to get ZD Service JSON datacache");
        return Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    }
    return serve(*cache);
}

}  // namespace

HttpRequestHandler::HttpRequestHandler(Util::MessageSync& sync) : HttpRequestHandlerBase(sync) {}

HttpRequestHandler::~HttpRequestHandler() = default;

HTTPStatus HttpRequestHandler::processGetRequest(const Command::HttpRequest& request,
                                                 Command::HttpResponse& response, const Poco::URI&,
                                                 const Segments&) const {
    // The lambda captures the request and response by reference, which holds because `withCache`
    // calls it before returning.
    return withCache("processGetRequest",
                     [&](ZDServiceJSONDataCache& cache) { return cache.queryCache(request, response); });
}

HTTPStatus HttpRequestHandler::processHeadRequest(const Command::HttpRequest& request,
                                                  Command::HttpResponse& response, const Poco::URI&,
                                                  const Segments&) const {
    // HEAD takes exactly the same path as GET, through `queryCache`.
    return withCache("processHeadRequest",
                     [&](ZDServiceJSONDataCache& cache) { return cache.queryCache(request, response); });
}

HTTPStatus HttpRequestHandler::processPostRequest(const Command::HttpRequest& request,
                                                  Command::HttpResponse& response, const Poco::URI&,
                                                  const Segments&) const {
    // The cache's `updatePOSTCache` does all of the POST processing, including the hand-over of
    // the client write to the data handler.
    return withCache("processPostRequest",
                     [&](ZDServiceJSONDataCache& cache) { return cache.updatePOSTCache(request, response); });
}

HTTPStatus HttpRequestHandler::processDeleteRequest(const Command::HttpRequest& request,
                                                    Command::HttpResponse& response, const Poco::URI&,
                                                    const Segments&) const {
    // DELETE is routed to `updateDELETECache` of the same cache instance that was looked up for
    // this call.
    return withCache("processDeleteRequest",
                     [&](ZDServiceJSONDataCache& cache) { return cache.updateDELETECache(request, response); });
}

std::shared_ptr<KeptAnswers> HttpRequestHandler::keptAnswers() const {
    // This is looked up separately from the request methods, so it may find no cache even where an
    // earlier request found one.
    const Poco::SharedPtr<ZDServiceJSONDataCache> cache = ApplicationServices::getService<ZDServiceJSONDataCache>();
    // Callers get a null store when no cache is registered and must handle that case.
    return cache.isNull() ? nullptr : cache->keptAnswers();
}

}  // namespace ZDService
}  // namespace Nubo
