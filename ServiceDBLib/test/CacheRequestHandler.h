#pragma once
// The application side of a test or benchmark service: GET and HEAD are
// answered from the mapping data cache, POST and DELETE go to its writes.

#include <memory>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "HttpRequestHandlerBase.h"
#include "Mapping/MappingServiceJSONDataCache.h"

namespace servicedb_testing {

class CacheRequestHandler : public Nubo::HttpRequestHandlerBase {
public:
    CacheRequestHandler(Nubo::Util::MessageSync& sync, Nubo::Mapping::MappingServiceJSONDataCache& cache,
                        long limit = DEFAULT_WAIT_LIMIT_MS)
        : HttpRequestHandlerBase(sync, limit), m_cache(cache) {}

    HTTPStatus processGetRequest(const Nubo::Command::HttpRequest& request, Nubo::Command::HttpResponse& response,
                                 const Poco::URI&, const Segments&) const override {
        return m_cache.queryCache(request, response);
    }
    HTTPStatus processHeadRequest(const Nubo::Command::HttpRequest& request, Nubo::Command::HttpResponse& response,
                                  const Poco::URI&, const Segments&) const override {
        return m_cache.queryCache(request, response);
    }
    HTTPStatus processPostRequest(const Nubo::Command::HttpRequest& request, Nubo::Command::HttpResponse& response,
                                  const Poco::URI&, const Segments&) const override {
        return m_cache.updatePOSTCache(request, response);
    }
    HTTPStatus processDeleteRequest(const Nubo::Command::HttpRequest& request, Nubo::Command::HttpResponse& response,
                                    const Poco::URI&, const Segments&) const override {
        return m_cache.updateDELETECache(request, response);
    }

private:
    Nubo::Mapping::MappingServiceJSONDataCache& m_cache;
};

/// One shared-owned `CacheRequestHandler` per request.
class CacheRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    CacheRequestHandlerFactory(Nubo::Util::MessageSync& sync, Nubo::Mapping::MappingServiceJSONDataCache& cache,
                               long limit = Nubo::HttpRequestHandlerBase::DEFAULT_WAIT_LIMIT_MS)
        : m_sync(sync), m_cache(cache), m_limit(limit) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Nubo::SharedHttpRequestHandler(std::make_shared<CacheRequestHandler>(m_sync, m_cache, m_limit));
    }

private:
    Nubo::Util::MessageSync& m_sync;
    Nubo::Mapping::MappingServiceJSONDataCache& m_cache;
    long m_limit;
};

}  // namespace servicedb_testing
