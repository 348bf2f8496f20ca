#pragma once
// The client of the vehicle's diagnostic data distribution service: finds
// it, subscribes its field `dataValuesHash` and, whenever the ADAPTATION
// hash changes, reads the coding-assembly flag (0x0442) and the customer
// time (0x0B19) with `getDiagnosticDataValues`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "hora/diag/DiagnosticDataDistributionService.h"
#include "krg/services/diagnosticdatadistribution/proxy/DiagnosticDataDistributionProxy.h"
#include "zd/ServiceRequest.h"

namespace hora {
namespace diag {

/// Each call of `getDiagnosticDataValues` is an open request until its
/// reply or its time-out, whichever comes first; the other one then finds
/// nothing. A call that cannot be sent leaves no open request behind.
///
/// A changed ADAPTATION hash starts one round of both requests. A request
/// that fails (error reply, time-out, or not sent) is repeated after a
/// pause, up to a bounded number of tries. The hash is taken over only when
/// both values have arrived, so a round that gave up is started again by the
/// next notification of the same hash. A notification of any other hash
/// while a round runs, the stored one included, abandons that round and
/// starts one for the announced hash; values that still arrive for the
/// abandoned round are discarded. So the hash taken over, and the values
/// used, are always those the service announced last.
///
/// Always owned by a shared pointer: replies, time-outs and the handlers of
/// the platform reach the client through weak references, so none of them
/// touches a destroyed client.
///
/// Lock order: the proxy mutex (recursive), then the request mutex, then
/// the round's mutex. The request mutex is held while a reply's value is
/// processed (including the core's customer-time call), never while the
/// proxy method is called.
class DiagnosticDataDistributionServiceImpl
    : public DiagnosticDataDistributionService,
      public std::enable_shared_from_this<DiagnosticDataDistributionServiceImpl> {
public:
    using Proxy = krg::services::diagnosticdatadistribution::proxy::DiagnosticDataDistributionProxy;
    using Service = krg::services::diagnosticdatadistribution::DiagnosticDataDistribution;
    using Output = Service::getDiagnosticDataValues::Output;
    using HashList = std::vector<krg::services::diagnosticdatadistribution::datatypes::DT_dataValuesHash_struct>;
    using ResultCallback = std::function<void(zd::TransactionId, Output)>;
    /// Told once per request how it ended: true when a value arrived (also
    /// one that was rejected), false when it failed.
    using OutcomeCallback = std::function<void(bool answered)>;

    struct Settings {
        std::chrono::milliseconds requestTimeout{5000};
        /// Tries per value and round, the first included.
        unsigned int requestTries = 3;
        std::chrono::milliseconds retryPause{2000};
    };

    DiagnosticDataDistributionServiceImpl() = default;
    explicit DiagnosticDataDistributionServiceImpl(const Settings& settings) : settings_(settings) {}
    ~DiagnosticDataDistributionServiceImpl() override;

    void resetOpenRequest() override;
    void startFindService() override;
    void stopFindService() override;
    void subscribeToFields() override;
    void unsubscribeToFields() override;

    virtual void requestGetDiagnosticDataValues(std::uint32_t dataType,
                                                krg::services::diagnosticdatadistribution::datatypes::DT_ListOfIds ids,
                                                std::chrono::milliseconds timeout, zd::TransactionId tid,
                                                ResultCallback callback, OutcomeCallback outcome = nullptr);
    /// Discovery handler; a proxy that cannot be built is logged and the next
    /// handle list is waited for.
    virtual void foundService(const std::vector<Proxy::Handle_type>& handles);
    virtual void receivedDataValueHashs();
    virtual bool checkAdaptationHashHasChanged(const HashList& list);
    virtual bool validateProxyAndHashValueResourceState();
    virtual void handleResponseGetDiagnosticDataValues(const zd::ServiceRequestId& id, const zd::TransactionId& tid,
                                                       eb::com::Future<Output> reply);
    virtual void handleTimeoutGetDiagnosticDataValues(const zd::ServiceRequestId& id, const zd::TransactionId& tid);
    virtual void receivedDataValues(std::uint64_t dataIdentifier,
                                    krg::services::diagnosticdatadistribution::datatypes::DT_DiagnosticValuesResultType result);

    void requestAdaptationData(std::uint64_t dataIdentifier);
    void processReceivedDataValueHashs();
    void eraseRequest(const zd::ServiceRequestId& id);

    /// For tests and the owner.
    bool hasProxy();
    std::size_t openRequestCount();

private:
    struct OpenRequest {
        zd::ServiceRequest<eb::com::Future<void>, Output> request;
        OutcomeCallback outcome;
    };
    /// The requests of one changed ADAPTATION hash.
    struct Round {
        unsigned int number = 0;
        bool active = false;
        std::uint64_t hash = 0;
        std::set<std::uint64_t> waiting;
    };

    void requestAdaptationData(std::uint64_t dataIdentifier, unsigned int round, unsigned int attempt);
    void adaptationOutcome(std::uint64_t dataIdentifier, unsigned int round, unsigned int attempt, bool answered);
    /// True until a later round has started (a round that gave up stays the latest).
    bool isLatestRound(unsigned int round);
    void abandonRound();
    std::vector<OpenRequest>::iterator findRequest(zd::ServiceRequestId id);
    std::weak_ptr<DiagnosticDataDistributionServiceImpl> weakSelf() { return weak_from_this(); }

    const Settings settings_;
    std::atomic<zd::ServiceRequestId> requestCounter_{0};
    std::recursive_mutex proxyMutex_;
    ac::com::cpp_binding::Find_service_handle discovery_;
    std::unique_ptr<Proxy> proxy_;
    std::mutex requestMutex_;
    std::vector<OpenRequest> openRequests_;
    std::mutex roundMutex_;
    Round round_;
};

}  // namespace diag
}  // namespace hora
