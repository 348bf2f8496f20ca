#pragma once
// The application side of a test or benchmark service: GET and HEAD are
// answered from the mapping data cache, POST and DELETE go to its writes.
// While the flag given to it is set, GET and HEAD answers are kept in the
// cache's store of answers.

#include <atomic>
#include <memory>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "HttpRequestHandlerBase.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Net/RequestBodyGuard.h"

namespace servicedb_testing {

class CacheRequestHandler : public Nubo::HttpRequestHandlerBase {
public:
    CacheRequestHandler(Nubo::Util::MessageSync& sync, Nubo::Mapping::MappingServiceJSONDataCache& cache,
                        long limit = DEFAULT_WAIT_LIMIT_MS, const std::atomic<bool>* keep = nullptr)
        : HttpRequestHandlerBase(sync, limit), m_cache(cache), m_keep(keep) {}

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
    std::shared_ptr<Nubo::KeptAnswers> keptAnswers() const override {
        return m_keep != nullptr && m_keep->load() ? m_cache.keptAnswers() : nullptr;
    }

private:
    Nubo::Mapping::MappingServiceJSONDataCache& m_cache;
    const std::atomic<bool>* m_keep;
};

/// One shared-owned `CacheRequestHandler` per request, run by the body guard
/// as the application's factory runs it.
class CacheRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    CacheRequestHandlerFactory(Nubo::Util::MessageSync& sync, Nubo::Mapping::MappingServiceJSONDataCache& cache,
                               long limit = Nubo::HttpRequestHandlerBase::DEFAULT_WAIT_LIMIT_MS,
                               const std::atomic<bool>* keep = nullptr)
        : m_sync(sync), m_cache(cache), m_limit(limit), m_keep(keep) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Nubo::Net::RequestBodyGuard(new Nubo::SharedHttpRequestHandler(
            std::make_shared<CacheRequestHandler>(m_sync, m_cache, m_limit, m_keep)));
    }

private:
    Nubo::Util::MessageSync& m_sync;
    Nubo::Mapping::MappingServiceJSONDataCache& m_cache;
    long m_limit;
    const std::atomic<bool>* m_keep;
};

}  // namespace servicedb_testing
