#pragma once
// Watches the service registry from a timer thread: whether it answers, and
// whether the services registered with it are still known there.

#include <cstdint>
#include <string>
#include <vector>

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timer.h>

#include "Service/ServiceRegistryAbstraction.h"

namespace Nubo {
namespace Service {

/// Probes the registry with HEAD "/" from construction on: AVAILABLE is
/// reported at the first answer 200, UNAVAILABLE after more than
/// `retryCount` failed probes in a row (retried every `retryMs`), followed by
/// a back-off. While available, HEAD "/<id>" checks every monitored
/// identifier; those the registry no longer knows are dropped and reported
/// through `serviceEntryGone`, so the owner can register the service again.
///
/// Threading: ticks run on the timer's thread, one at a time, and raise both
/// events there, with no lock of the monitor held: a listener may call
/// `addUUID` and the other operations. The identifier list may be changed
/// from any thread. Destruction waits for a tick in progress; an exchange
/// with the registry in it ends at once (its listeners' own exchanges end
/// by their owner's cut-off).
class SRServiceMonitor {
public:
    enum SRStatus : std::uint32_t { AVAILABLE = 0, UNAVAILABLE = 1, PENDING = 2 };

    struct Settings {
        RegistryEndpoint endpoint;
        long checkPeriodMs = 10000;
        long retryMs = 100;
        unsigned int retryCount = 50;  // N_ReadSR_Retry
        unsigned int backOffFactor = 20;  // times 100 ms
        /// The longest wait for one answer of the registry, whole.
        long timeoutMs = 10000;
    };

    SRServiceMonitor();
    explicit SRServiceMonitor(const Settings& settings);
    virtual ~SRServiceMonitor();

    SRServiceMonitor(const SRServiceMonitor&) = delete;
    SRServiceMonitor& operator=(const SRServiceMonitor&) = delete;

    Poco::BasicEvent<SRStatus> statusChanged;
    Poco::BasicEvent<std::string> serviceEntryGone;

    void addUUID(const std::string& id);
    void removeUUID(const std::string& id);
    void removeUUIDs();
    std::vector<std::string> uuids() const;
    SRStatus status() const;

    void onCheckInterval(Poco::Timer& timer);
    void checkServiceRegistry(Poco::Net::HTTPClientSession& session, long& interval);
    void checkServiceEntries(Poco::Net::HTTPClientSession& session);
    long checkSRFailed();

private:
    void setStatus(SRStatus status, bool announce);

    const Settings m_settings;
    /// The settings' endpoint with a cut-off of the monitor's own, which
    /// its destruction passes.
    const RegistryEndpoint m_endpoint;
    mutable Poco::Mutex m_mutex;
    std::vector<std::string> m_ids;
    Poco::Timer m_timer;
    Poco::FastMutex m_timerMutex;
    bool m_stopping = false;
    mutable Poco::FastMutex m_statusMutex;
    SRStatus m_status = PENDING;
    std::uint8_t m_failures = 0;
};

}  // namespace Service
}  // namespace Nubo
