#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <botan/certstor.h>
#include <botan/pk_keys.h>
#include <botan/x509cert.h>

#include "hora/AuthenticTimeRecords.h"

namespace hora {

/// Decides whether a signed authentic-time answer (a KAPS package, already
/// taken apart by VerifyAuthenticTimeMapper) is genuine: its "ts" is a
/// plausible time, its "x5c" chain leads to the installed root certificate
/// and bears only allowed common names, a stapled OCSP response vouches
/// "good" for every chain certificate, and its ES256 signature verifies with
/// the key of the first certificate.
///
/// Every rejection is a hora::ValidationException; other errors (unparsable
/// certificates, bad base64) are turned into one with the text
/// "Unexpected validation error: " and the cause.
///
/// Threads: no lock inside. The core calls setRootCertificate and
/// validateKapsPackage on its own thread only.
class KapsValidator {
public:
    /// Without a root certificate every chain fails its path validation.
    KapsValidator();

    /// Replaces the trust anchor: afterwards exactly this certificate is trusted.
    void setRootCertificate(Botan::X509_Certificate certificate);

    /// The whole check at the given moment (the time at which certificates and
    /// OCSP responses must be valid). Returns normally for a genuine package.
    void validateKapsPackage(const HORA_DT_kapsPackage_struct& package,
                             std::chrono::system_clock::time_point validationTime) const;

    // The steps of validateKapsPackage, in the order it runs them.

    /// Parses "x5c", checks the common names and validates the path against
    /// the root; returns the certificates in "x5c" order.
    std::vector<Botan::X509_Certificate> validateCertificateChain(
        const HORA_DT_kapsPackage_struct& package,
        std::chrono::system_clock::time_point validationTime) const;

    /// Requires one stapled response per chain certificate, each answering
    /// "good" from a valid, correctly signed response.
    void validateOCSPInformation(const HORA_DT_kapsPackage_struct& package,
                                 std::chrono::system_clock::time_point validationTime) const;

    /// Checks "alg" and the signature over the encoded header and payload.
    void validateSignature(const HORA_DT_kapsPackage_struct& package,
                           const std::vector<Botan::X509_Certificate>& certificates) const;

    /// The checked public key of the first certificate; certificates must not be empty.
    std::unique_ptr<Botan::Public_Key> createPublicKeyFromCertOne(
        const std::vector<Botan::X509_Certificate>& certificates) const;

    /// ECDSA with SHA-256, signature in IEEE 1363 form (r || s).
    bool verifySignature(std::unique_ptr<Botan::Public_Key> key,
                         const HORA_DT_kapsPackage_struct& package) const;

    /// Passes when the name contains one of the allowed names (case-sensitive).
    void validateCommonName(const std::string& name) const;

    /// Adds PEM armour to a bare base64 certificate body.
    static std::string completeCertificateString(const std::string& text);

private:
    static Botan::X509_Certificate parseCertificate(const std::string& entry);

    std::vector<std::string> allowedCommonNames;
    std::shared_ptr<Botan::Certificate_Store_In_Memory> certificateStore;
    std::shared_ptr<Botan::X509_Certificate> rootCertificate;
};

}  // namespace hora
