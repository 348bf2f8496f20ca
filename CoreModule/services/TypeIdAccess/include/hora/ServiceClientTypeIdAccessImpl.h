#pragma once
// The client of the key-management service: fetches the root certificate of
// the authentic-time validation.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "hora/ServiceClientTypeIdAccess.h"
#include "hora/client/ServiceDiscovery.h"
#include "lokk/interfaces/typeidaccess/proxy/TypeIdAccessProxy.h"

namespace hora {

namespace tia = lokk::interfaces::typeidaccess;

/// After every search result it asks the service for certificate 12, and
/// for certificate 13 when that fails, each with three tries, and hands a
/// non-empty certificate to the base class. The fetch runs on the search's
/// strand and may occupy it for three answer times per certificate.
///
/// Threading: life cycle on the owner's thread; `foundService` and the fetch
/// on the search's strand; expiries on timer workers. Always owned by a
/// shared pointer.
class ServiceClientTypeIdAccessImpl : public ServiceClientTypeIdAccess,
                                      public std::enable_shared_from_this<ServiceClientTypeIdAccessImpl> {
public:
    using Handle = client::ServiceDiscovery<tia::TypeIdAccess>::Handle;

    /// `answerTimeout`: how long one try waits for the service's answer;
    /// `retryPauseMs`: the first pause between tries (doubled after each).
    explicit ServiceClientTypeIdAccessImpl(std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(5000),
                                           unsigned int retryPauseMs = 50);
    ~ServiceClientTypeIdAccessImpl() override;

    bool initialize() override;
    bool reinitialize() override;
    bool start() override;
    bool stop() override;
    bool shutdown() override;

    virtual void startFindService();
    virtual void stopFindService();
    virtual void foundService(std::vector<Handle> handles);
    /// One certificate, tried three times; throws zd::RetryFailedException,
    /// or std::logic_error "Proxy not initialized" at once before the
    /// service was first found.
    virtual std::vector<unsigned char> getCertificate(unsigned short id);

    void reachCertificate();
    static std::vector<unsigned char> mapToInternal(const tia::TypeIdAccess::GetCertificate::Output& answer);

private:
    const std::chrono::milliseconds answerTimeout;
    const unsigned int retryPauseMs;
    client::ServiceDiscovery<tia::TypeIdAccess> discovery;
    std::mutex proxyMutex;
    std::unique_ptr<tia::proxy::TypeIdAccessProxy> proxy;
};

}  // namespace hora
