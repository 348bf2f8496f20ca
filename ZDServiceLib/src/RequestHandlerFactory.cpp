/*
 * Builds one handler per request over the `MessageSync` it keeps, and gives the base factory
 * `Command::HttpRequest::MAX_BODY_SIZE`.
 */
#include "ZDService/RequestHandlerFactory.h"

#include <memory>

#include "HttpRequestHandlerBase.h"
#include "Nubo/Command/HttpRequest.h"
#include "ZDService/HttpRequestHandler.h"

namespace Nubo {
namespace ZDService {

RequestHandlerFactory::RequestHandlerFactory(Util::MessageSync& sync)
    : RequestHandlerFactoryBase(Command::HttpRequest::MAX_BODY_SIZE), m_sync(sync) {}

RequestHandlerFactory::~RequestHandlerFactory() = default;

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createHttpRequestHandler() {
    // The handler is created fresh on every call, and no state passes from one request to the
    // next.
    return new SharedHttpRequestHandler(std::make_shared<HttpRequestHandler>(m_sync));
}

}  // namespace ZDService
}  // namespace Nubo
