#pragma once
// Starts, registers, watches and stops the application's NuBo services
// FactoryReset and Time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/SharedPtr.h>

#include "HORAservicenubo/HORAIServiceDataHandlerDelegate.h"
#include "Mapping/IServiceDataHandler.h"
#include "Nubo/MicroServiceInfo.h"
#include "Nubo/Net/HTTPServerFactory.h"
#include "Nubo/Util/MessageSync.h"
#include "Service/GenericServiceBootstrap.h"
#include "Service/NuboServiceRegistryRegistration.h"
#include "Service/SRServiceMonitor.h"
#include "ZDService/ZDServiceJSONDataCache.h"

namespace HORAservicenubo {

/// Owns the library's worker (`Nubo::Util::MessageSync`), on which every
/// read and write of the services' database runs. The constructor starts
/// the worker, creates the application's data cache and publishes it and a
/// data-handler delegate in the root service locator (an entry of either
/// type already held by another object stays).
///
/// `startup` (the generic bootstrap's) starts the worker again when a
/// `shutdown` stopped it, starts one HTTP server per distinct port of the
/// services, registers the services with the service registry and watches
/// the identifiers the registry assigned, for every service. A server that
/// cannot listen fails the start, with a record naming the address, the
/// port and the reason. A registry that refuses or does not answer leaves
/// the start successful with a warning; the services then are registered
/// once the monitor finds the registry without their entries. A service
/// whose entry the registry lost is registered again, alone.
///
/// `shutdown` stops the worker first (every thread waiting for it is
/// released at once, and the work still queued is dropped, see
/// `Nubo::Util::MessageSync::stop`), then the servers and the monitor, and
/// withdraws the registered services (one DELETE per identifier). It waits
/// for the registry no longer than `stopGraceMs` in all: a check or a
/// registration in progress and the withdrawal end as failures then. It
/// does not wait for the worker.
///
/// Threading: construction, `startup`, `shutdown` and destruction on one
/// thread (the NuBo module's life-cycle thread); the monitor's handlers on
/// its timer thread.
class HORANuboServiceBootstrap : public Nubo::Service::GenericServiceBootstrap {
public:
    struct Settings {
        /// The service registry: "::1" port 80.
        Nubo::RegistryEndpoint registry;
        /// The port of every service; 0 keeps each service's own (29711).
        std::uint16_t servicePort = 0;
        /// How often the monitor checks the registry and the entries.
        long monitorPeriodMs = 10000;
        /// The pause between two probes of a registry that does not answer.
        long monitorRetryMs = 100;
        /// The longest a stop waits for the registry.
        long stopGraceMs = 2000;
    };

    /// The services on their own port, the registry at "::1" port 80.
    explicit HORANuboServiceBootstrap(Nubo::Mapping::IServiceDataHandler* handler);
    HORANuboServiceBootstrap(Nubo::Mapping::IServiceDataHandler* handler, const Settings& settings);
    ~HORANuboServiceBootstrap() override;

    /// The data cache this bootstrap created (published in the locator).
    Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> getDataCache() const { return m_cache; }
    Nubo::Util::MessageSync& getMessageSync() { return m_sync; }
    /// The identifiers the monitor watches; empty while stopped.
    std::vector<std::string> watchedIds() const;

protected:
    bool startupImpl() override;
    bool shutdownImpl() override;
    Poco::SharedPtr<Nubo::Service::SubscriptionTrigger> createSubscriptionInterface() override;

    /// False when a service's server does not listen.
    bool launchServers(const std::vector<Nubo::MicroServiceInfo>& services);
    /// Registers the services; each entry then carries the identifier the
    /// registry assigned, or its own when the registration failed.
    void registerServices(std::vector<Nubo::MicroServiceInfo>& services);
    void setupServiceMonitoring(const std::vector<Nubo::MicroServiceInfo>& services);
    void shutdownServices();
    void shutdownMonitoring();
    void unregisterServices();

    void onServiceEntryGone(std::string& uuid);
    void onServiceRegistryStatusChanged(Nubo::Service::SRServiceMonitor::SRStatus& status);

private:
    void removeLocatorEntries();

    const Settings m_settings;
    /// The registry as this start uses it, with a cut-off of the start's
    /// own, which the stop sets. Life-cycle thread only.
    Nubo::RegistryEndpoint m_registry;
    /// Guards the registration and the identifiers' services, used by the
    /// life-cycle thread and by the monitor's handler.
    mutable std::mutex m_registrationMutex;
    std::unique_ptr<Nubo::Service::NuboServiceRegistryRegistration> m_registration;
    std::unique_ptr<Nubo::Service::SRServiceMonitor> m_monitor;
    /// The monitor as its handlers reach it: set before they are bound,
    /// cleared only after the monitor (and a check still running) is gone.
    Nubo::Service::SRServiceMonitor* m_watcher = nullptr;
    /// The name of the service each watched identifier stands for.
    std::map<std::string, std::string> m_serviceOfId;
    Poco::SharedPtr<Nubo::Mapping::IServiceDataHandler> m_handlerDelegate;
    Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> m_cache;
    // Destroyed before the cache: the worker ends before what it works on.
    Nubo::Util::MessageSync m_sync;
    // Destroyed first: request threads wait for the worker.
    std::vector<Poco::SharedPtr<Nubo::Net::HTTPServerFactory>> m_servers;
};

}  // namespace HORAservicenubo
