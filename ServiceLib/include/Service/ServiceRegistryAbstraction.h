#pragma once
// The client side of the service registry protocol: register, withdraw and
// list NuBo services over plain HTTP.

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>

#include "Nubo/MicroServiceInfo.h"
#include "Nubo/ServiceRegistryConnection.h"
#include "Service/RegistryCutoff.h"

namespace Nubo {

/// Where the registry listens: "::1" port 80 in service; tests pass their own.
struct RegistryEndpoint {
    std::string host = ServiceRegistryConnection::ADDRESS;
    Poco::UInt16 port = ServiceRegistryConnection::PORT;
    /// When set, every exchange on this endpoint ends as a failure once it
    /// passes: how a stop ends the exchanges of other threads. Copies of
    /// the endpoint share it.
    std::shared_ptr<Service::RegistryCutoff> cutoff;
};

/// PUT "/<name>" with the description; 201 with a "Location" whose first
/// segment is the assigned UUID, which is then stored in `info`.
bool registerServicePriv(Poco::Net::HTTPClientSession& session, MicroServiceInfo& info);
/// DELETE "/<id>"; true on 200. No request without an "id".
bool unregisterServicePriv(Poco::Net::HTTPClientSession& session, const MicroServiceInfo& info);
/// Appends the entries of a list answer ({"data": [...]}); false when the
/// body is no JSON object or an entry is unreadable.
bool extractMicroServiceInfosFromResponse(std::vector<MicroServiceInfo>& infos, std::istream& body);
/// Status line and headers at trace level.
void logResponse(const Poco::Net::HTTPResponse& response);

namespace Service {

/// Stateless; every operation opens its own connection (keep-alive, 30 s)
/// and blocks the caller for the exchange. Network and protocol failures are
/// logged and reported as false, never thrown. Such failures are also an
/// answer that exceeds 64 KiB (its head, its body and any interim answers
/// before it), an answer not complete within the connection's time-out
/// (Poco's 60 s, which Poco itself applies to each receive alone) and an
/// exchange that the endpoint's cut-off ends, in its connect as well.
class ServiceRegistryAbstraction {
public:
    ServiceRegistryAbstraction() = delete;

    static bool registerService(MicroServiceInfo& info, const RegistryEndpoint& endpoint = RegistryEndpoint());
    /// Stops at the first failure.
    static bool registerServices(std::vector<MicroServiceInfo>& infos,
                                 const RegistryEndpoint& endpoint = RegistryEndpoint());
    static bool unregisterService(const MicroServiceInfo& info, const RegistryEndpoint& endpoint = RegistryEndpoint());
    /// Stops at the first failure.
    static bool unregisterServices(const std::vector<MicroServiceInfo>& infos,
                                   const RegistryEndpoint& endpoint = RegistryEndpoint());
    static bool readServiceList(std::vector<MicroServiceInfo>& infos, const std::string& name,
                                const RegistryEndpoint& endpoint = RegistryEndpoint());
    static bool getServiceList(std::vector<MicroServiceInfo>& infos,
                               const RegistryEndpoint& endpoint = RegistryEndpoint());
    /// True only when the registry listed at least one service of that name.
    static bool findRegisteredService(const std::string& name, std::vector<MicroServiceInfo>& infos,
                                      const RegistryEndpoint& endpoint = RegistryEndpoint());
};

/// Keeps the descriptions of the services it registered, so that they can be
/// withdrawn later. No lock: its owner calls it from one thread.
class ServiceRegistrationHelper {
public:
    explicit ServiceRegistrationHelper(const RegistryEndpoint& endpoint = RegistryEndpoint());

    /// Registers the service and writes the assigned id back into it. A
    /// service registered again (same name and port) replaces its entry.
    bool registerService(Data::ServiceBase& service);
    void unregisterService(const std::string& name, Poco::UInt16 port);
    /// Withdraws every kept service; those that fail stay for a retry.
    void unregisterServices();
    const std::vector<MicroServiceInfo>& registered() const { return m_registered; }

protected:
    const RegistryEndpoint& endpoint() const { return m_endpoint; }
    /// Keeps a registered description for the withdrawal; it replaces an
    /// entry of the same name and port.
    void keepRegistered(const MicroServiceInfo& info);

private:
    RegistryEndpoint m_endpoint;
    std::vector<MicroServiceInfo> m_registered;
};

}  // namespace Service
}  // namespace Nubo
