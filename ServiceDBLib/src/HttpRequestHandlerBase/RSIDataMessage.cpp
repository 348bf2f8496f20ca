#include "RSIDataMessage.h"

#include "HttpRequestHandlerBase/DetachedServerRequest.h"

namespace Nubo {

HttpRequestJob::HttpRequestJob() = default;
HttpRequestJob::~HttpRequestJob() = default;

RSIDataMessage::RSIDataMessage(const HttpRequestHandlerBase* handler, std::shared_ptr<HttpRequestJob> job,
                               const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
    : DataWaitMessageBase(waitObject), m_handler(handler), m_job(std::move(job)) {}

RSIDataMessage::~RSIDataMessage() = default;

void RSIDataMessage::processData() {
    {
        std::lock_guard<std::mutex> lock(m_job->mutex);
        if (m_job->state != HttpRequestJob::QUEUED) return;
        m_job->state = HttpRequestJob::RUNNING;
    }
    m_handler->processRequestSync(*m_job);
}

void RSIDataMessage::destroyData() {
    {
        std::lock_guard<std::mutex> lock(m_job->mutex);
        if (m_job->state == HttpRequestJob::RUNNING) {
            m_job->state = HttpRequestJob::DONE;
        } else if (m_job->state == HttpRequestJob::QUEUED) {
            m_job->state = HttpRequestJob::ABANDONED;  // dropped unrun: there is no answer
        }
    }
    DataWaitMessageBase::destroyData();
}

void RSIDataMessage::releaseSender(bool /*running*/) {
    {
        std::lock_guard<std::mutex> lock(m_job->mutex);
        // A running job works on its own copy of the request; only its
        // handler may still be needed, unless the job keeps it alive.
        const bool free = m_job->state == HttpRequestJob::QUEUED ||
                          (m_job->state == HttpRequestJob::RUNNING && m_job->keepAlive);
        if (!free) return;
        m_job->state = HttpRequestJob::ABANDONED;
    }
    DataWaitMessageBase::destroyData();
}

}  // namespace Nubo
