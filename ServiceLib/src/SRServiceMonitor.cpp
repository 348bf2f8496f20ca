#include "Service/SRServiceMonitor.h"

#include <algorithm>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "RegistrySession.h"
#include "ServiceLog.h"

namespace Nubo {
namespace Service {

namespace {

const std::string PREFIX = "SRServiceMonitor::";

/// Status of HEAD `uri`.
int head(Poco::Net::HTTPClientSession& session, const std::string& uri) {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_HEAD, uri, Poco::Net::HTTPMessage::HTTP_1_0);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    readRegistryAnswer(session.receiveResponse(response));
    return response.getStatus();
}

/// The endpoint with a cut-off of the monitor's own, inside the owner's.
RegistryEndpoint withOwnCutoff(RegistryEndpoint endpoint) {
    endpoint.cutoff = std::make_shared<RegistryCutoff>(endpoint.cutoff);
    return endpoint;
}

}  // namespace

SRServiceMonitor::SRServiceMonitor() : SRServiceMonitor(Settings()) {}

SRServiceMonitor::SRServiceMonitor(const Settings& settings)
    : m_settings(settings), m_endpoint(withOwnCutoff(settings.endpoint)), m_timer(0, settings.checkPeriodMs) {
    SERVICE_LOG(8, PREFIX + "SRServiceMonitor" + " Starting SRMonitor (" +
                       std::to_string(m_settings.checkPeriodMs / 1000) + "s period)");
    m_timer.start(Poco::TimerCallback<SRServiceMonitor>(*this, &SRServiceMonitor::onCheckInterval));
}

SRServiceMonitor::~SRServiceMonitor() {
    // A check in progress ends now instead of waiting for the registry: its
    // result would no longer be used.
    m_endpoint.cutoff->cutAfter(RegistryCutoff::Clock::duration::zero());
    removeUUIDs();
    {
        // A tick's restart would undo the stop's zero period and keep the
        // timer running: no restart from here on.
        Poco::FastMutex::ScopedLock lock(m_timerMutex);
        m_stopping = true;
    }
    m_timer.stop();
}

void SRServiceMonitor::addUUID(const std::string& id) {
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_ids.push_back(id);
    }
    SERVICE_LOG(8, PREFIX + "addUUID" + " Service id " + id + " added to SRMonitor.");
}

void SRServiceMonitor::removeUUID(const std::string& id) {
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        auto it = std::find(m_ids.begin(), m_ids.end(), id);
        if (it == m_ids.end()) return;
        m_ids.erase(it);
    }
    SERVICE_LOG(8, PREFIX + "removeUUID" + " Service id " + id + " removed from SRMonitor.");
}

void SRServiceMonitor::removeUUIDs() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_ids.clear();
}

std::vector<std::string> SRServiceMonitor::uuids() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_ids;
}

SRServiceMonitor::SRStatus SRServiceMonitor::status() const {
    Poco::FastMutex::ScopedLock lock(m_statusMutex);
    return m_status;
}

void SRServiceMonitor::setStatus(SRStatus status, bool announce) {
    {
        Poco::FastMutex::ScopedLock lock(m_statusMutex);
        m_status = status;
    }
    if (announce) statusChanged.notify(nullptr, status);
}

void SRServiceMonitor::onCheckInterval(Poco::Timer& timer) {
    SERVICE_LOG(8, PREFIX + "onCheckInterval");
    long interval = m_settings.checkPeriodMs;
    RegistrySession session(m_endpoint);
    // A registry that accepts but never answers, or that trickles its
    // answer, must not hold the timer (and a shutdown waiting for it) for
    // long.
    session.setTimeout(Poco::Timespan(m_settings.timeoutMs * 1000));
    checkServiceRegistry(session, interval);
    if (status() == AVAILABLE && !uuids().empty()) checkServiceEntries(session);
    Poco::FastMutex::ScopedLock lock(m_timerMutex);
    if (!m_stopping) timer.restart(interval);
}

void SRServiceMonitor::checkServiceRegistry(Poco::Net::HTTPClientSession& session, long& interval) {
    try {
        const int result = head(session, "/");
        SERVICE_LOG(8, PREFIX + "checkServiceRegistry" + " Check for Service Registry, result: " +
                           std::to_string(result));
        if (result == Poco::Net::HTTPResponse::HTTP_OK) {
            // Failures of an earlier outage do not count towards the next.
            m_failures = 0;
            if (status() != AVAILABLE) setStatus(AVAILABLE, true);
            return;
        }
        SERVICE_LOG(8, PREFIX + "checkServiceRegistry" + " ServiceRegistry unavailable. (retry count: " +
                           std::to_string(m_failures) + ")");
    } catch (const Poco::Exception&) {
        // Counted below like any other failed probe.
    }
    interval = checkSRFailed();
}

long SRServiceMonitor::checkSRFailed() {
    SERVICE_LOG(8, PREFIX + "checkSRFailed" + " ServiceRegistry unavailable. (retry count: " +
                       std::to_string(m_failures) + ")");
    ++m_failures;
    if (m_failures <= m_settings.retryCount) {
        setStatus(PENDING, false);
        return m_settings.retryMs;
    }
    setStatus(UNAVAILABLE, true);
    m_failures = 0;
    SERVICE_LOG(8, PREFIX + "checkSRFailed" + " ServiceRegistry N_ReadSR_Retry reached.");
    return static_cast<long>(m_settings.backOffFactor) * 100;
}

void SRServiceMonitor::checkServiceEntries(Poco::Net::HTTPClientSession& session) {
    // The requests and the listeners run without the lock: `addUUID` from
    // other threads does not wait for the registry, and a listener may
    // register the service again.
    const std::vector<std::string> ids = uuids();
    std::vector<std::string> gone;
    for (const std::string& id : ids) {
        int result = 0;
        try {
            result = head(session, "/" + id);
        } catch (const Poco::Exception& e) {
            // No answer says nothing about the entry: it is kept.
            SERVICE_LOG(4, PREFIX + "checkServiceEntries" + " Exception " + e.displayText());
            continue;
        }
        SERVICE_LOG(8, PREFIX + "checkServiceEntries" + " Service check for " + id + " result: " +
                           std::to_string(result));
        if (result == 200 || result == 302 || result == 307) continue;
        gone.push_back(id);
        SERVICE_LOG(6, PREFIX + "checkServiceEntries" + " Service with id " + id + " not found in service registry.");
        SERVICE_LOG(8, PREFIX + "checkServiceEntries" + " Remove id " + id + " from SRMonitor.");
        Poco::Mutex::ScopedLock lock(m_mutex);
        auto it = std::find(m_ids.begin(), m_ids.end(), id);
        if (it != m_ids.end()) m_ids.erase(it);
    }
    for (std::string id : gone) serviceEntryGone.notify(nullptr, id);
}

}  // namespace Service
}  // namespace Nubo
