#pragma once
// The HTTP request handler of a NuBo service: the network side (cross-origin
// answers, reading the request, writing the answer) runs on the HTTP server's
// thread; only the database work is handed to the library's worker thread.

#include <memory>
#include <string>
#include <vector>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Net/CorsRequestHandler.h"
#include "Nubo/Util/IUncopyable.h"
#include "Nubo/Util/MessageSync.h"

namespace Nubo {

struct HttpRequestJob;
class KeptAnswers;

/// The Poco server creates one handler per request (through the service's
/// request handler factory) and calls `handleRequest` on a server thread.
/// The application's handler derives from this class and implements the four
/// method operations on top of the service database; they run on the worker
/// thread, one request at a time in queue order, and see only the request
/// model and the answer, never the connection.
///
/// A handler may keep answers (`keptAnswers`): a GET or HEAD whose answer
/// was kept at the database's current version is then answered on the
/// server thread, with the same bytes, without the worker.
///
/// The server thread waits for the worker at most the wait limit (30 s by
/// default) and then answers 503. A request still in the queue is then never
/// carried out. When the worker is already running it, the handler's
/// operations go on with their own copy of the request: a handler owned by a
/// `std::shared_ptr` (see `SharedHttpRequestHandler`) is kept alive for them
/// and the server thread is free at once; a handler owned only by the Poco
/// server keeps its server thread until the worker is done with it.
///
/// When the hand-over stops (`Util::MessageSync::stop`, as the service
/// stops), the server threads waiting for it are released at once, with the
/// same distinction for a request the worker is running: their requests
/// are not answered and their connections end. A request still queued is
/// never carried out.
///
/// The handler is meant to run inside a `Net::RequestBodyGuard` (the
/// `Net::RequestHandlerFactoryBase` puts every handler in one): an answer
/// sent before the body was read whole (412, cross-origin refusals, refused
/// bodies) ends the connection, and the guard drops the rest of the body.
class HttpRequestHandlerBase : public Poco::Net::HTTPRequestHandler,
                               public Util::IUncopyable,
                               public std::enable_shared_from_this<HttpRequestHandlerBase> {
public:
    using HTTPStatus = Poco::Net::HTTPResponse::HTTPStatus;
    using Segments = std::vector<std::string>;

    static const long DEFAULT_WAIT_LIMIT_MS = 30000;

    explicit HttpRequestHandlerBase(Util::MessageSync& sync, long waitLimitMs = DEFAULT_WAIT_LIMIT_MS);
    ~HttpRequestHandlerBase() override;

    /// On the server thread; returns when the request has been answered.
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    /// On the worker thread: runs the method operation of the job's request
    /// and leaves its status and answer in the job; exceptions become 500.
    void processRequestSync(HttpRequestJob& job) const;

    virtual HTTPStatus processGetRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                         const Poco::URI& uri, const Segments& segments) const = 0;
    virtual HTTPStatus processHeadRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                          const Poco::URI& uri, const Segments& segments) const = 0;
    virtual HTTPStatus processPostRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                          const Poco::URI& uri, const Segments& segments) const = 0;
    virtual HTTPStatus processDeleteRequest(const Command::HttpRequest& request, Command::HttpResponse& response,
                                            const Poco::URI& uri, const Segments& segments) const = 0;

    /// The methods announced to cross-origin clients.
    static const std::vector<std::string>& allowedMethods();

    /// Where the answers of GET and HEAD requests are kept, or null (the
    /// default): then every request is answered by the worker. A handler
    /// that gives a store promises that `processGetRequest` and
    /// `processHeadRequest` change nothing and answer from nothing but the
    /// request's method, target and server port and the data whose changes
    /// the store and the worker count (see `KeptAnswers`). Called on the
    /// server thread.
    virtual std::shared_ptr<KeptAnswers> keptAnswers() const { return nullptr; }

private:
    /// Reads the request into a job; false when the request has been answered
    /// already (cross-origin, 412, unreadable request).
    bool prepare(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                 Net::HTTPEncoderDecoder& coder, HttpRequestJob& job) const;
    /// Hands the job to the worker; false when it has not been carried out
    /// (the client has then been answered 503, or, at a stop of the
    /// hand-over, nothing, with the connection to end).
    bool runOnWorker(const std::shared_ptr<HttpRequestJob>& job, Poco::Net::HTTPServerResponse& response);
    /// Sends the answer kept for `key` at the current version; false when
    /// there is none.
    bool sendKept(const KeptAnswers& kept, const std::string& key, Poco::Net::HTTPServerRequest& request,
                  Poco::Net::HTTPServerResponse& response, Net::HTTPEncoderDecoder& coder) const;
    /// Sends the answer, whose status is set, as the request's method asks
    /// (entity tag and 304 for GET and HEAD, default bodies).
    void sendAnswer(const Command::HttpResponse& answer, Poco::Net::HTTPServerRequest& request,
                    Poco::Net::HTTPServerResponse& response, Net::HTTPEncoderDecoder& coder) const;

    Net::CorsRequestHandler m_cors;
    Util::MessageSync& m_sync;
    long m_waitLimitMs;
};

/// A Poco request handler that shares the ownership of a NuBo handler, so
/// that a request the worker is still running when the wait limit ends keeps
/// its handler while the server thread goes on.
class SharedHttpRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit SharedHttpRequestHandler(std::shared_ptr<HttpRequestHandlerBase> handler)
        : m_handler(std::move(handler)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        m_handler->handleRequest(request, response);
    }

private:
    std::shared_ptr<HttpRequestHandlerBase> m_handler;
};

}  // namespace Nubo
