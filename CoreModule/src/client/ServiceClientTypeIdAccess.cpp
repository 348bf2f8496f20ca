/*
 * Keeps the latest certificate bytes and a list of callbacks behind one mutex; readers and
 * callbacks each receive their own copy of the bytes.
 */
#include "hora/ServiceClientTypeIdAccess.h"

namespace hora {

auto ServiceClientTypeIdAccess::getCurrentCertificate() -> Certificate {
    std::lock_guard<std::mutex> lock(certificateMutex);
    return std::make_shared<std::vector<unsigned char>>(*certificateData);
}

void ServiceClientTypeIdAccess::registerCertificateCallback(const CertificateCallback& callback) {
    std::vector<CertificateCallback> toCall;
    {
        std::lock_guard<std::mutex> lock(certificateMutex);
        certificateCallbacks.push_back(callback);
        const auto current = getStatus();
        // When the client is running or stopped, every registered callback is run again, not just
        // the new one. They run after the lock is released because getCurrentCertificate locks the
        // same std::mutex, which is not recursive.
        if (current == STATUS_RUNNING || current == STATUS_STOPPED) toCall = certificateCallbacks;
    }
    for (const auto& each : toCall) {
        if (each) each(getCurrentCertificate());
    }
}

bool ServiceClientTypeIdAccess::updateCertificate(const std::vector<unsigned char>& certificate) {
    std::lock_guard<std::mutex> lock(certificateMutex);
    certificateData->assign(certificate.begin(), certificate.end());
    // These callbacks run while certificateMutex is held, so they must not call methods of this
    // class that lock it.
    for (const auto& each : certificateCallbacks) {
        if (each) each(std::make_shared<std::vector<unsigned char>>(*certificateData));
    }
    return true;
}

void ServiceClientTypeIdAccess::clearCertificateCallbacks() {
    std::lock_guard<std::mutex> lock(certificateMutex);
    certificateCallbacks.clear();
}

}  // namespace hora
