#pragma once
// The worker message of one HTTP request of a NuBo service.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include "HttpRequestHandlerBase.h"
#include "KeptAnswers.h"
#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Util/DataWaitMessageBase.h"

namespace Nubo {

class DetachedServerRequest;

/// One request as the worker sees it. It owns copies of everything the
/// method operations read (method, target, headers, addresses, the decoded
/// body), so it stays valid after the server thread stopped waiting for it.
struct HttpRequestJob {
    enum State { QUEUED, RUNNING, DONE, ABANDONED };

    HttpRequestJob();
    ~HttpRequestJob();

    std::unique_ptr<DetachedServerRequest> serverRequest;
    std::unique_ptr<Command::HttpRequest> request;
    Poco::URI uri;
    std::vector<std::string> segments;
    Command::HttpResponse answer;
    Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
    /// Keeps a shared-owned handler alive for the worker.
    std::shared_ptr<const HttpRequestHandlerBase> keepAlive;
    /// A GET or HEAD of a handler that keeps answers: it changes nothing.
    bool onlyReads = false;
    /// Where the worker keeps the answer, and under which key; null when
    /// the answer is not to be kept.
    std::shared_ptr<KeptAnswers> kept;
    std::string keptKey;

    std::mutex mutex;
    State state = QUEUED;
};

/// Queued at priority 20. `processData` runs the handler's
/// `processRequestSync` unless the sender gave the job up while it was
/// queued; `destroyData` marks a job that ran done (one that never ran
/// given up) and wakes the sender. When the hand-over stops, the job is
/// given up and the sender woken at once if the job has not started, or if
/// it runs with a handler kept alive for it (`keepAlive`).
class RSIDataMessage : public Util::DataWaitMessageBase {
public:
    RSIDataMessage(const HttpRequestHandlerBase* handler, std::shared_ptr<HttpRequestJob> job,
                   const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject);

    void processData() override;
    void destroyData() override;
    void releaseSender(bool running) override;
    bool onlyReads() const override { return m_job->onlyReads; }

protected:
    ~RSIDataMessage() override;

private:
    const HttpRequestHandlerBase* m_handler;
    std::shared_ptr<HttpRequestJob> m_job;
};

}  // namespace Nubo
