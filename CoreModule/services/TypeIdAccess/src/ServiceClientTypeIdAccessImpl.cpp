/*
 * Runs the key-management client's life cycle: start and stop move a status among CREATED,
 * INITIALIZED, RUNNING and STOPPED, and they start and stop a service search. Each search result
 * creates the proxy once from the first handle and then calls reachCertificate. reachCertificate
 * fetches kCertificate and falls back to kFallbackCertificate, each through a retry policy of
 * kTries tries, and passes a non-empty result to updateCertificate. proxyMutex guards only the
 * proxy pointer; the fetch itself runs without it.
 */
#include "hora/ServiceClientTypeIdAccessImpl.h"

#include <stdexcept>
#include <utility>

#include "zd/RetryPolicy.h"

namespace hora {

namespace {
// Asked for first on each search result.
constexpr unsigned short kCertificate = 12;
// Asked for only when the first request throws.
constexpr unsigned short kFallbackCertificate = 13;
constexpr unsigned char kTries = 3;
}  // namespace

ServiceClientTypeIdAccessImpl::ServiceClientTypeIdAccessImpl(std::chrono::milliseconds answerTimeout,
                                                             unsigned int retryPauseMs)
    : answerTimeout(answerTimeout), retryPauseMs(retryPauseMs) {}

// gone is declared before the lock, so it is destroyed after the lock is released, and the proxy's
// destructor runs outside proxyMutex.
ServiceClientTypeIdAccessImpl::~ServiceClientTypeIdAccessImpl() {
    std::unique_ptr<tia::proxy::TypeIdAccessProxy> gone;
    std::lock_guard<std::mutex> lock(proxyMutex);
    gone = std::move(proxy);
}

bool ServiceClientTypeIdAccessImpl::initialize() {
    setStatus(STATUS_INITIALIZED);
    return true;
}

// A start is accepted only from INITIALIZED or STOPPED; a second start while RUNNING returns
// false.
bool ServiceClientTypeIdAccessImpl::start() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) return false;
    startFindService();
    setStatus(STATUS_RUNNING);
    return true;
}

bool ServiceClientTypeIdAccessImpl::stop() {
    if (getStatus() != STATUS_RUNNING) return false;
    stopTimeoutTimer();
    stopFindService();
    setStatus(STATUS_STOPPED);
    return true;
}

bool ServiceClientTypeIdAccessImpl::reinitialize() {
    if (getStatus() != STATUS_STOPPED) return false;
    setStatus(STATUS_INITIALIZED);
    resetTimeoutStatus();
    return true;
}

bool ServiceClientTypeIdAccessImpl::shutdown() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) return false;
    setTimeoutCallback(nullptr);
    clearCertificateCallbacks();
    setStatus(STATUS_CREATED);
    return true;
}

void ServiceClientTypeIdAccessImpl::startFindService() {
    startInitialTimeoutTimer();
    // Through the weak pointer, a result that arrives after the object is gone is dropped.
    // weak_from_this is empty unless a shared pointer owns the object.
    std::weak_ptr<ServiceClientTypeIdAccessImpl> weak = weak_from_this();
    discovery.start([weak](std::vector<Handle> handles) {
        if (auto self = weak.lock()) self->foundService(std::move(handles));
    });
}

void ServiceClientTypeIdAccessImpl::stopFindService() {
    stopTimeoutTimer();
    discovery.stop();
}

void ServiceClientTypeIdAccessImpl::foundService(std::vector<Handle> handles) {
    {
        std::lock_guard<std::mutex> lock(proxyMutex);
        if (LogEnabled(zd::log::LogLevel::VERBOSE)) LogVerbose() << "Service handles changed: TypeIdAccess";
        if (!handles.empty()) {
            stopTimeoutTimer();
            fireTimeout(zd::ServiceTimeout::SERVICE_AVAILABLE);
            // Only the first search result with handles creates the proxy, from its front handle;
            // later handle lists never replace it.
            if (!proxy) proxy = std::make_unique<tia::proxy::TypeIdAccessProxy>(handles.front());
        } else if (proxy) {
            if (LogEnabled(zd::log::LogLevel::VERBOSE)) LogVerbose() << "Service handles gone: TypeIdAccess";
            startGeneralTimeoutTimer();
        }
    }
    // Called after the lock scope ends, because getCertificate locks the non-recursive proxyMutex
    // itself.
    reachCertificate();
}

void ServiceClientTypeIdAccessImpl::reachCertificate() {
    {
        // The proxy is only ever replaced by the destructor, so it may be
        // used without the lock once it exists.
        std::lock_guard<std::mutex> lock(proxyMutex);
        if (!proxy) return;
    }
    std::vector<unsigned char> certificate;
    try {
        certificate = getCertificate(kCertificate);
    } catch (const std::exception& first) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << first.what();
        try {
            certificate = getCertificate(kFallbackCertificate);
        } catch (const std::exception& second) {
            if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << second.what();
        }
    }
    // An empty certificate, which is also the result when both fetches fail, is never handed on.
    if (certificate.empty()) return;
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Triggering callbacks with new certificate.";
    updateCertificate(certificate);
}

std::vector<unsigned char> ServiceClientTypeIdAccessImpl::getCertificate(unsigned short id) {
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Requesting certificate with id " << id;
    tia::proxy::TypeIdAccessProxy* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(proxyMutex);
        service = proxy.get();
    }
    // Without a proxy no try can succeed: fail at once instead of retrying.
    if (!service) throw std::logic_error("Proxy not initialized");
    // Each try waits up to answerTimeout. With the default 5000 ms, three timed-out tries take at
    // least 15 s plus the pauses, per certificate.
    return zd::RetryPolicy::retry<std::exception, std::vector<unsigned char>>(
        [this, service, id]() -> std::vector<unsigned char> {
            auto answer = service->GetCertificate(static_cast<std::uint16_t>(id));
            // A late answer is treated as a failure; it throws a std::exception, so the retry
            // policy counts it as a failed try.
            if (answer.wait_for(answerTimeout) != std::future_status::ready) {
                throw std::logic_error("Timeout while waiting for certificate response.");
            }
            if (LogEnabled(zd::log::LogLevel::DEBUG)) {
                LogDebug() << "Certificate retrieved, now mapping to internal type.";
            }
            return mapToInternal(answer.get());
        },
        kTries, retryPauseMs, true);
}

std::vector<unsigned char> ServiceClientTypeIdAccessImpl::mapToInternal(
    const tia::TypeIdAccess::GetCertificate::Output& answer) {
    // Copies the certificate bytes element by element into a new vector.
    return std::vector<unsigned char>(answer.certificate.begin(), answer.certificate.end());
}

}  // namespace hora
