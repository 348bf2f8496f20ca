#include "HORAservicenubo/HORANuboServiceBootstrap.h"

#include <chrono>
#include <map>
#include <set>
#include <typeinfo>

#include <Poco/Any.h>
#include <Poco/Delegate.h>

#include "ApplicationServices.h"
#include "HORAservicenubo/HORAServiceJSONDataCache.h"
#include "NuBoServiceLog.h"
#include "Nubo/Net/NuboServerAddress.h"
#include "Nubo/Util/WorkerCall.h"
#include "ZDService/RequestHandlerFactory.h"
#include "ZDService/SubscrTriggerZDService.h"

namespace HORAservicenubo {

using Nubo::MicroServiceInfo;
using Nubo::Service::SRServiceMonitor;
using Nubo::ZDService::ZDServiceJSONDataCache;

namespace {

constexpr int ERROR = 3;
constexpr int WARNING = 4;
constexpr int INFO = 6;
constexpr int TRACE = 8;

/// Removes the locator's entry of `T` when it holds `object`.
template <class T>
void eraseIfHeld(const T* object) {
    ServiceLocator* locator = ApplicationServices::getLocator();
    if (object != nullptr && locator->getService<T>().get() == object) locator->erase(&typeid(T));
}

}  // namespace

HORANuboServiceBootstrap::HORANuboServiceBootstrap(Nubo::Mapping::IServiceDataHandler* handler)
    : HORANuboServiceBootstrap(handler, Settings()) {}

HORANuboServiceBootstrap::HORANuboServiceBootstrap(Nubo::Mapping::IServiceDataHandler* handler,
                                                   const Settings& settings)
    : m_settings(settings) {
    m_sync.start();
    ServiceLocator* locator = ApplicationServices::getLocator();
    if (handler != nullptr) {
        m_handlerDelegate = new HORAIServiceDataHandlerDelegate(*handler);
        locator->insert(&typeid(Nubo::Mapping::IServiceDataHandler), Poco::Any(m_handlerDelegate));
    }
    Poco::SharedPtr<HORAServiceJSONDataCache> cache(new HORAServiceJSONDataCache(handler, m_sync));
    if (m_settings.servicePort != 0) {
        // The services' own port is part of their description: every change
        // of the database runs on its worker.
        Nubo::Util::runOnWorker(
            m_sync,
            [&cache, this] {
                for (auto& entry : cache->getServices()) entry.second->setPort(m_settings.servicePort);
            },
            Nubo::Util::MESSAGE_PRIO_DEFAULT, "HORANuboServiceBootstrap");
    }
    m_cache = cache;
    locator->insert(&typeid(ZDServiceJSONDataCache), Poco::Any(m_cache));
}

HORANuboServiceBootstrap::~HORANuboServiceBootstrap() {
    // The hooks cannot run from the base's destructor.
    shutdown();
    shutdownMonitoring();
    m_servers.clear();
    removeLocatorEntries();
}

void HORANuboServiceBootstrap::removeLocatorEntries() {
    // Only this bootstrap's own entries: a replacement may already have
    // published its own.
    eraseIfHeld<ZDServiceJSONDataCache>(m_cache.get());
    eraseIfHeld<Nubo::Mapping::IServiceDataHandler>(m_handlerDelegate.get());
    ServiceLocator* locator = ApplicationServices::getLocator();
    auto trigger = locator->getService<Nubo::ZDService::SubscrTriggerZDService>();
    if (!trigger.isNull() && trigger->getDataCache() == m_cache.get()) {
        while (locator->erase(&typeid(Nubo::ZDService::SubscrTriggerZDService))) {
        }
    }
}

std::vector<std::string> HORANuboServiceBootstrap::watchedIds() const {
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    return m_watcher != nullptr ? m_watcher->uuids() : std::vector<std::string>();
}

Poco::SharedPtr<Nubo::Service::SubscriptionTrigger> HORANuboServiceBootstrap::createSubscriptionInterface() {
    ServiceLocator* locator = ApplicationServices::getLocator();
    Poco::SharedPtr<ZDServiceJSONDataCache> cache = locator->getService<ZDServiceJSONDataCache>();
    // Throws std::invalid_argument without a cache.
    Poco::SharedPtr<Nubo::ZDService::SubscrTriggerZDService> trigger(
        new Nubo::ZDService::SubscrTriggerZDService(m_sync, cache.get()));
    if (locator->getService<Nubo::ZDService::SubscrTriggerZDService>() != trigger) {
        locator->insert(&typeid(Nubo::ZDService::SubscrTriggerZDService), Poco::Any(trigger));
    }
    return trigger;
}

bool HORANuboServiceBootstrap::startupImpl() {
    // After a shutdown the worker is stopped: the database is served again.
    m_sync.start();
    Poco::SharedPtr<ZDServiceJSONDataCache> cache = ApplicationServices::getService<ZDServiceJSONDataCache>();
    if (cache.isNull()) cache = m_cache;
    // A cut-off is final: every start gets a new one.
    m_registry = m_settings.registry;
    m_registry.cutoff = std::make_shared<Nubo::Service::RegistryCutoff>(m_settings.registry.cutoff);
    std::vector<MicroServiceInfo> services;
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        m_registration.reset(new Nubo::Service::NuboServiceRegistryRegistration(m_sync, m_registry));
        m_registration->setCache(*cache);
        m_registration->getServiceListImpl(services);
    }
    if (!launchServers(services)) return false;
    HORA_NUBO_LOG(TRACE, "Launched services!.\n");
    registerServices(services);
    setupServiceMonitoring(services);
    return true;
}

bool HORANuboServiceBootstrap::launchServers(const std::vector<MicroServiceInfo>& services) {
    Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory> handlers(new Nubo::ZDService::RequestHandlerFactory(m_sync));
    std::map<std::uint16_t, std::string> takenPorts;
    // A port that could not be bound is not tried again for the next service.
    std::set<std::uint16_t> failedPorts;
    bool allListening = true;
    for (const MicroServiceInfo& service : services) {
        Nubo::Net::HTTPServerFactory::Parameter parameter;
        parameter.name = service.getName();
        parameter.host = "";
        parameter.port = static_cast<std::uint16_t>(service.getPort());
        parameter.keepAliveTimeout = 0;
        parameter.localhostOnly = false;
        parameter.minThreads = 2;
        parameter.maxThreads = 0;
        const std::string port = std::to_string(parameter.port);
        HORA_NUBO_LOG(TRACE, "Launching service: " + parameter.name + "\n");
        HORA_NUBO_LOG(TRACE, "Port: " + port + "\n");
        HORA_NUBO_LOG(TRACE, "URI: " + service.getUriString() + "\n");
        auto taken = takenPorts.find(parameter.port);
        if (taken != takenPorts.end()) {
            HORA_NUBO_LOG(TRACE, parameter.name + " is listening on same Port (" + port + ") as " + taken->second);
            continue;
        }
        if (failedPorts.count(parameter.port) != 0) continue;
        Poco::SharedPtr<Nubo::Net::HTTPServerFactory> server(new Nubo::Net::HTTPServerFactory(parameter, handlers));
        if (server->startup()) {
            m_servers.push_back(server);
            takenPorts[parameter.port] = parameter.name;
            continue;
        }
        HORA_NUBO_LOG(TRACE, "Failed to launch service: " + parameter.name + "\n");
        // Without its server the service is not offered: the start fails.
        HORA_NUBO_LOG(ERROR, "Service " + parameter.name + " cannot listen on [" + ZD_NUBO_SERVER_IP + "]:" + port +
                                 ": " + server->startupError());
        failedPorts.insert(parameter.port);
        allListening = false;
    }
    return allListening;
}

void HORANuboServiceBootstrap::registerServices(std::vector<MicroServiceInfo>& services) {
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        registered = m_registration->registerServicesImpl(services);
    }
    if (registered) {
        HORA_NUBO_LOG(TRACE, "Registered services.\n");
    } else {
        HORA_NUBO_LOG(WARNING, "Failed to register services!\n");
    }
}

void HORANuboServiceBootstrap::setupServiceMonitoring(const std::vector<MicroServiceInfo>& services) {
    SRServiceMonitor::Settings settings;
    settings.endpoint = m_registry;
    settings.checkPeriodMs = m_settings.monitorPeriodMs;
    settings.retryMs = m_settings.monitorRetryMs;
    m_monitor.reset(new SRServiceMonitor(settings));
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        m_watcher = m_monitor.get();
        m_serviceOfId.clear();
        for (const MicroServiceInfo& service : services) m_serviceOfId[service.getIdString()] = service.getName();
    }
    m_monitor->serviceEntryGone += Poco::delegate(this, &HORANuboServiceBootstrap::onServiceEntryGone);
    m_monitor->statusChanged += Poco::delegate(this, &HORANuboServiceBootstrap::onServiceRegistryStatusChanged);
    // Every service is watched under the identifier it has now: the one the
    // registry assigned, or its own when the registration failed, which the
    // registry does not know, so it is registered once the registry answers.
    for (const MicroServiceInfo& service : services) m_monitor->addUUID(service.getIdString());
}

void HORANuboServiceBootstrap::onServiceRegistryStatusChanged(SRServiceMonitor::SRStatus& status) {
    switch (status) {
        case SRServiceMonitor::AVAILABLE: HORA_NUBO_LOG(INFO, "Service registry is available again.\n"); break;
        case SRServiceMonitor::UNAVAILABLE: HORA_NUBO_LOG(WARNING, "Service registry not reachable anymore.\n"); break;
        default: break;
    }
}

void HORANuboServiceBootstrap::onServiceEntryGone(std::string& uuid) {
    HORA_NUBO_LOG(WARNING,
                  "Service with UUID " + uuid + " not registered at service registry anymore. Registering services.\n");
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        if (!m_registration || m_watcher == nullptr) return;
        // Only the service the identifier was registered for, by its name:
        // the database need not know the identifier (a registration that
        // failed half-way writes none), and the other services' entries are
        // still valid; registering them again would leave their old entries
        // behind.
        const auto known = m_serviceOfId.find(uuid);
        const std::string name = known != m_serviceOfId.end() ? known->second : std::string();
        if (known != m_serviceOfId.end()) m_serviceOfId.erase(known);
        std::vector<MicroServiceInfo> services;
        m_registration->getServiceListImpl(services);
        std::vector<MicroServiceInfo> lost;
        for (const MicroServiceInfo& service : services) {
            if (!name.empty() && service.getName() == name) lost.push_back(service);
        }
        registered = !lost.empty() && m_registration->registerServicesImpl(lost);
        // A failed registration keeps the database's identifier: the next
        // check tries again.
        for (const MicroServiceInfo& service : lost) {
            m_watcher->addUUID(service.getIdString());
            m_serviceOfId[service.getIdString()] = service.getName();
        }
    }
    if (registered) {
        HORA_NUBO_LOG(INFO, "Registered services.\n");
    } else {
        HORA_NUBO_LOG(WARNING, "Failed to register services!\n");
    }
}

bool HORANuboServiceBootstrap::shutdownImpl() {
    // From here on the registry has the grace in all: a registry that
    // trickles or withholds its answers would otherwise hold the stop, in
    // a check or a re-registration on the monitor's thread, which the stop
    // waits for, and in the withdrawal.
    if (m_registry.cutoff) m_registry.cutoff->cutAfter(std::chrono::milliseconds(m_settings.stopGraceMs));
    // The worker stops first: the threads that wait for it (the servers'
    // request threads, which the servers' stop waits for, a re-registration
    // on the monitor's thread, the WebSocket side's fetches) are released at
    // once and what is still queued is dropped, however long the work the
    // worker runs meanwhile takes. Nothing of the stop needs the worker.
    m_sync.stop();
    shutdownServices();
    shutdownMonitoring();
    unregisterServices();
    return true;
}

void HORANuboServiceBootstrap::shutdownServices() {
    for (auto& server : m_servers) server->shutdown();
    m_servers.clear();
}

void HORANuboServiceBootstrap::shutdownMonitoring() {
    if (!m_monitor) return;
    m_monitor->serviceEntryGone -= Poco::delegate(this, &HORANuboServiceBootstrap::onServiceEntryGone);
    m_monitor->statusChanged -= Poco::delegate(this, &HORANuboServiceBootstrap::onServiceRegistryStatusChanged);
    // Waits for a check still running, whose handler may still use the
    // monitor through m_watcher.
    m_monitor.reset();
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    m_watcher = nullptr;
}

void HORANuboServiceBootstrap::unregisterServices() {
    {
        std::lock_guard<std::mutex> lock(m_registrationMutex);
        if (m_registration) m_registration->unregisterServices();
    }
    m_sync.stop();
    ServiceLocator* locator = ApplicationServices::getLocator();
    while (locator->erase(&typeid(Nubo::ZDService::SubscrTriggerZDService))) {
    }
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    m_registration.reset();
}

}  // namespace HORAservicenubo
