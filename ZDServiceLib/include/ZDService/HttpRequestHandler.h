#pragma once
// Answers one NuBo request from the application's data cache.

#include "HttpRequestHandlerBase.h"
#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace ZDService {

/// The base hands the request to the worker of the `MessageSync`; there the
/// operation of the request's method serves it from the
/// `ZDServiceJSONDataCache` registered in the service locator: GET and HEAD
/// by a query, POST and DELETE by the cache's client writes. Without a
/// registered cache each operation logs "<operation> Unable to get ZD
/// Service JSON datacache" at fatal level and answers 500. The URI and the
/// path segments are not used. GET and HEAD answers are kept in the
/// registered cache's store of answers (`JSONDataCache::keptAnswers`).
class HttpRequestHandler : public HttpRequestHandlerBase {
public:
    explicit HttpRequestHandler(Util::MessageSync& sync);
    ~HttpRequestHandler() override;

    HTTPStatus processGetRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                 const Poco::URI& uri, const Segments& segments) const override;
    HTTPStatus processHeadRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                  const Poco::URI& uri, const Segments& segments) const override;
    HTTPStatus processPostRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                  const Poco::URI& uri, const Segments& segments) const override;
    HTTPStatus processDeleteRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                    const Poco::URI& uri, const Segments& segments) const override;
    std::shared_ptr<KeptAnswers> keptAnswers() const override;
};

}  // namespace ZDService
}  // namespace Nubo
