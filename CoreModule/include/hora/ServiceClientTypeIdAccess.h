#pragma once
// Base of the key-management service's client: the root certificate and the
// callbacks that receive it.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zd/ServiceClient.h"

namespace hora {

/// Every update is passed on, also the same certificate twice.
///
/// Threading: `updateCertificate` on the thread that fetched the
/// certificate; it calls the callbacks with the certificate lock held.
/// Getter and registration from any thread.
class ServiceClientTypeIdAccess : public zd::ServiceClient {
public:
    using Certificate = std::shared_ptr<std::vector<unsigned char>>;
    using CertificateCallback = std::function<void(Certificate)>;

    /// A copy of the stored bytes; empty before the first update.
    virtual Certificate getCurrentCertificate();
    /// Adds the callback; on a running or stopped client every registered
    /// callback is then called, each with its own copy.
    virtual void registerCertificateCallback(const CertificateCallback& callback);
    /// Stores the bytes and calls every callback in registration order; always true.
    virtual bool updateCertificate(const std::vector<unsigned char>& certificate);

protected:
    void clearCertificateCallbacks();

private:
    Certificate certificateData = std::make_shared<std::vector<unsigned char>>();
    std::mutex certificateMutex;
    std::vector<CertificateCallback> certificateCallbacks;
};

}  // namespace hora
