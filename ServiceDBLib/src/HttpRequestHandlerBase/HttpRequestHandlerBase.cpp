#include "HttpRequestHandlerBase.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/SynchronizedObject.h>

#include "HttpRequestHandlerBase/DetachedServerRequest.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "KeptAnswers.h"
#include "Logging/LogStream.h"
#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Net/HTTPCacheHandler.h"
#include "Nubo/Net/HTTPEncoderDecoder.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "Nubo/Net/ResponseSending.h"
#include "RSIDataMessage.h"

namespace Nubo {

using Poco::Net::HTTPResponse;

namespace {

void logInfo(const std::string& text) { SERVICEDB_LOG(6, text); }

/// "HTTP Response:", a tab and the header fields, at trace level.
void traceHeaders(const Poco::Net::HTTPServerResponse& response) {
    if (!Logging::Log::IsLogLevelActive(8)) return;
    std::ostringstream text;
    Command::operator<<(text << "HTTP Response:\t", response);
    DB_LOG_TRACE(text.str());
}

/// Sends the status with an empty body.
void sendHeaderOnly(Poco::Net::HTTPServerResponse& response, HTTPResponse::HTTPStatus status) {
    response.setStatusAndReason(status);
    response.setChunkedTransferEncoding(false);
    response.setContentLength(0);
    // Traced first: the answer may reach the client as it is sent.
    traceHeaders(response);
    Net::sendResponse(response);
}

bool isGetOrHead(const Poco::Net::HTTPRequest& request) {
    const std::string& method = request.getMethod();
    return method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_HEAD;
}

/// Keeps the job's answer when it can be sent again as it is: a 200 with a
/// body and without a "timestamp", built without a change of the data and
/// without a log record (a kept answer is sent without building it again).
/// The job then sends the kept form, whose text is the body's JSON.
void keepAnswer(HttpRequestJob& job, const KeptAnswers::Version& before, unsigned long records,
                std::uint64_t workerChanges) {
    if (job.status != HTTPResponse::HTTP_OK || !job.answer.hasContent()) return;
    if (records != Logging::LogStream::recordsOfThisThread()) return;
    if (job.kept->version(workerChanges) != before) return;
    std::string text;
    if (job.answer.hasJsonContent()) {
        const Poco::SharedPtr<Poco::JSON::Object> json = job.answer.getJson();
        if (json->has(Command::ResponseObject::FIELD_TIMESTAMP)) return;
        try {
            std::ostringstream out;
            json->stringify(out, 0);
            text = out.str();
        } catch (const std::exception&) {
            return;  // the sending meets the same failure
        }
    } else {
        text = job.answer.getText();
    }
    auto kept = std::make_shared<Command::HttpResponse>(job.status);
    kept->setDataFromText(text, job.answer.getContentType());
    kept->m_location = job.answer.m_location;
    job.kept->keep(job.keptKey, before, kept);
    job.answer = *kept;
}

/// An error answer with its envelope; a HEAD request gets the header alone.
void sendError(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
               Net::HTTPEncoderDecoder& coder, HTTPResponse::HTTPStatus status, const std::string& message) {
    const Command::HttpResponse answer = Command::HttpResponse::createError(status, message);
    answer.send(response, coder, request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD);
}

}  // namespace

const std::vector<std::string>& HttpRequestHandlerBase::allowedMethods() {
    static const std::vector<std::string> methods{
        Poco::Net::HTTPRequest::HTTP_GET,    Poco::Net::HTTPRequest::HTTP_HEAD,
        Poco::Net::HTTPRequest::HTTP_POST,   Poco::Net::HTTPRequest::HTTP_DELETE,
        Poco::Net::HTTPRequest::HTTP_OPTIONS, Poco::Net::HTTPRequest::HTTP_PATCH};
    return methods;
}

HttpRequestHandlerBase::HttpRequestHandlerBase(Util::MessageSync& sync, long waitLimitMs)
    : m_sync(sync), m_waitLimitMs(waitLimitMs) {
    m_cors.setAllowedMethods(allowedMethods());
}

HttpRequestHandlerBase::~HttpRequestHandlerBase() = default;

void HttpRequestHandlerBase::handleRequest(Poco::Net::HTTPServerRequest& request,
                                           Poco::Net::HTTPServerResponse& response) {
    response.setStatus(HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    if (!m_cors.handleRequest(request, response)) return;
    logInfo("Request from " + request.clientAddress().toString());
    Net::HTTPEncoderDecoder coder(request, response);
    const std::shared_ptr<KeptAnswers> kept = isGetOrHead(request) ? keptAnswers() : nullptr;
    std::string key;
    if (kept && !Net::declaresBody(request)) {
        key = KeptAnswers::keyOf(request);
        if (sendKept(*kept, key, request, response, coder)) return;
    }
    std::shared_ptr<HttpRequestJob> job = std::make_shared<HttpRequestJob>();
    const unsigned long records = Logging::LogStream::recordsOfThisThread();
    if (!prepare(request, response, coder, *job)) return;
    job->onlyReads = kept != nullptr;
    // A kept answer is sent without reading the request again: only the
    // answer of a request whose reading wrote no record is kept.
    if (!key.empty() && records == Logging::LogStream::recordsOfThisThread()) {
        job->kept = kept;
        job->keptKey = std::move(key);
    }
    if (!runOnWorker(job, response)) return;
    job->answer.setStatus(job->status);
    sendAnswer(job->answer, request, response, coder);
}

bool HttpRequestHandlerBase::sendKept(const KeptAnswers& kept, const std::string& key,
                                      Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                      Net::HTTPEncoderDecoder& coder) const {
    const KeptAnswers::Answer answer = kept.find(key, kept.version(m_sync.changeCount()));
    if (!answer) return false;
    DB_LOG_DEBUG("HTTP getMethod is:\t" + request.getMethod());
    sendAnswer(*answer, request, response, coder);
    return true;
}

bool HttpRequestHandlerBase::prepare(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                     Net::HTTPEncoderDecoder& coder, HttpRequestJob& job) const {
    if (Net::HTTPCacheHandler::checkRequestHeader(request)) {
        DB_LOG_WARNING("HTTP Cache Requests are only allowed for GET and HEAD requests.");
        Net::closeBeforeUnreadBody(request, response);
        sendHeaderOnly(response, HTTPResponse::HTTP_PRECONDITION_FAILED);
        return false;
    }
    try {
        // The body is read once, here, through the coder; the worker gets a
        // copy of the request that no longer needs the connection.
        job.serverRequest.reset(new DetachedServerRequest(request, request.stream()));
        job.request.reset(new Command::HttpRequest(*job.serverRequest, coder));
        job.serverRequest->detachBody();
        job.uri = Poco::URI(request.getURI());
        job.uri.getPathSegments(job.segments);
    } catch (const Poco::URISyntaxException&) {
        // The target is read before the body.
        DB_LOG_WARNING("Failed to parse URI (" + request.getURI() + ")");
        Net::closeBeforeUnreadBody(request, response);
        sendError(request, response, coder, HTTPResponse::HTTP_BAD_REQUEST, "wrong URI syntax");
        return false;
    } catch (const Command::RequestBodyException& e) {
        // The answer goes out at once, so that a client that reads while it
        // sends can stop sending; the request's body guard drops the rest of
        // the body after it, within bounds. Logged first: the answer may
        // reach the client as it is sent.
        DB_LOG_WARNING("Refused request body (" + request.getURI() + "): " + e.displayText());
        response.setKeepAlive(false);
        sendError(request, response, coder, static_cast<HTTPResponse::HTTPStatus>(e.code()), "");
        return false;
    } catch (...) {
        DB_LOG_WARNING("Unknown exception while parsing URI (" + request.getURI() + ")");
        // Reading the body may be what failed.
        Net::closeBeforeUnreadBody(request, response);
        sendError(request, response, coder, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "");
        return false;
    }
    if (auto self = weak_from_this().lock()) job.keepAlive = self;
    return true;
}

bool HttpRequestHandlerBase::runOnWorker(const std::shared_ptr<HttpRequestJob>& job,
                                         Poco::Net::HTTPServerResponse& response) {
    Poco::SharedPtr<Poco::SynchronizedObject> waitObject = new Poco::SynchronizedObject;
    Poco::AutoPtr<Util::DataMessageBase> message(new RSIDataMessage(this, job, waitObject));
    if (!m_sync.enqueueDataMessage(message, Util::MESSAGE_PRIO_DEFAULT)) {
        DB_LOG_WARNING("handleRequest Could not enqueue message!");
        sendHeaderOnly(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
        return false;
    }
    message = nullptr;
    if (waitObject->tryWait(m_waitLimitMs)) {
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->state == HttpRequestJob::DONE) return true;
        }
        // Given up by a stop of the hand-over: the server is stopping and
        // closes the connection anyway; nothing more is answered on it.
        response.setKeepAlive(false);
        return false;
    }

    bool waitForWorker = false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->state == HttpRequestJob::DONE) return true;
        if (job->state == HttpRequestJob::QUEUED || job->keepAlive) {
            job->state = HttpRequestJob::ABANDONED;
        } else {
            waitForWorker = true;
        }
    }
    DB_LOG_WARNING("No answer of the worker within " + std::to_string(m_waitLimitMs) + " ms: " + job->uri.toString());
    sendHeaderOnly(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
    // The running operations use this handler: it must outlive them.
    if (waitForWorker) waitObject->wait();
    return false;
}

void HttpRequestHandlerBase::processRequestSync(HttpRequestJob& job) const {
    const Command::HttpRequest& request = *job.request;
    HTTPStatus status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    KeptAnswers::Version version;
    unsigned long records = 0;
    try {
        DB_LOG_DEBUG("HTTP getMethod is:\t" + request.getHttpRequest().getMethod());
        if (job.kept) {
            version = job.kept->version(m_sync.changeCount());
            records = Logging::LogStream::recordsOfThisThread();
        }
        switch (request.getType()) {
        case Command::HttpRequest::GET: status = processGetRequest(request, job.answer, job.uri, job.segments); break;
        case Command::HttpRequest::HEAD:
            status = processHeadRequest(request, job.answer, job.uri, job.segments);
            break;
        case Command::HttpRequest::POST:
            status = processPostRequest(request, job.answer, job.uri, job.segments);
            break;
        case Command::HttpRequest::DELETE:
            status = processDeleteRequest(request, job.answer, job.uri, job.segments);
            break;
        default: status = HTTPResponse::HTTP_METHOD_NOT_ALLOWED; break;
        }
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR("Error in processRequest. POCO::Message: " + e.displayText());
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    } catch (const std::exception& e) {
        DB_LOG_ERROR(std::string("Error in processRequest. STD::Message: ") + e.what());
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    } catch (...) {
        DB_LOG_ERROR("Unknown Error in processRequest");
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    }
    job.status = status;
    if (job.kept) keepAnswer(job, version, records, m_sync.changeCount());
}

void HttpRequestHandlerBase::sendAnswer(const Command::HttpResponse& answer, Poco::Net::HTTPServerRequest& request,
                                        Poco::Net::HTTPServerResponse& response, Net::HTTPEncoderDecoder& coder) const {
    const HTTPStatus status = answer.getStatus();
    const bool head = request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD;
    const Command::HttpResponse* sent = &answer;
    Command::HttpResponse standard;
    if (Command::HttpResponse::isSuccess(status)) {
        if (isGetOrHead(request)) {
            if (Net::NuboHttpCacheHandler::handleRequest(request, response, answer)) {
                sendHeaderOnly(response, HTTPResponse::HTTP_NOT_MODIFIED);
                return;
            }
        } else if (!answer.hasContent()) {
            standard = Command::HttpResponse::createStatusOk(status);
            sent = &standard;
        }
    } else if (!answer.hasContent()) {
        standard = Command::HttpResponse::createError(status, "");
        sent = &standard;
    }
    // A HEAD answer never carries a body, whatever its status.
    sent->send(response, coder, head);
    traceHeaders(response);
}

}  // namespace Nubo
