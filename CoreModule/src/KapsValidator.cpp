/*
 * Checks a signed package with the Botan library: its timestamp, its x5c certificate chain, its
 * stapled OCSP responses and an ES256 signature over header and payload. validateKapsPackage runs
 * these checks in order, stops at the first failure and turns any other std::exception into a
 * ValidationException. Chain and OCSP checks trust only the root installed by setRootCertificate,
 * kept in an in-memory store that is empty until then. x5c entries may be bare base64 or full PEM;
 * parseCertificate adds a missing PEM frame.
 */
#include "hora/KapsValidator.h"

#include <exception>
#include <set>

#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/ocsp.h>
#include <botan/pubkey.h>
#include <botan/x509path.h>

#include "hora/TimeMapper.h"
#include "hora/ValidationException.h"
#include "hora/Validator.h"

namespace hora {

namespace {

const std::string kPemBegin = "-----BEGIN CERTIFICATE-----";
const std::string kPemEnd = "-----END CERTIFICATE-----";

// Lowest key strength (in bits of work) a chain signature must have.
constexpr std::size_t kMinimumKeyStrength = 80;

// The string must pass the format check with 'T' as date-time separator before the parsed Zulu
// time is validated.
void checkTimestamp(const std::string& ts) {
    Validator::validateDateTimeStringFormat(ts, 'T', false, true);
    HORA_DT_time_struct time = TimeMapper::mapFromZuluTimeString(ts);
    Validator::validate(time);
}

}  // namespace

KapsValidator::KapsValidator()
    : allowedCommonNames{"_CUIMCA_", "_CUATCA_", "Authentic Time"},
      certificateStore(std::make_shared<Botan::Certificate_Store_In_Memory>()) {}

// A fresh store replaces the old one, so a previously installed root is no longer trusted.
void KapsValidator::setRootCertificate(Botan::X509_Certificate certificate) {
    rootCertificate = std::make_shared<Botan::X509_Certificate>(std::move(certificate));
    certificateStore = std::make_shared<Botan::Certificate_Store_In_Memory>();
    certificateStore->add_certificate(*rootCertificate);
}

void KapsValidator::validateKapsPackage(const HORA_DT_kapsPackage_struct& package,
                                        std::chrono::system_clock::time_point validationTime) const {
    try {
        // The signature check uses the certificates returned by the chain check, so the chain must
        // be validated first.
        checkTimestamp(package.ts);
        const std::vector<Botan::X509_Certificate> certificates =
            validateCertificateChain(package, validationTime);
        validateOCSPInformation(package, validationTime);
        validateSignature(package, certificates);
    } catch (const ValidationException&) {
        throw;
    } catch (const std::exception& e) {
        throw ValidationException(std::string("Unexpected validation error: ") + e.what());
    }
}

Botan::X509_Certificate KapsValidator::parseCertificate(const std::string& entry) {
    const std::string text = completeCertificateString(entry);
    return Botan::X509_Certificate(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<Botan::X509_Certificate> KapsValidator::validateCertificateChain(
    const HORA_DT_kapsPackage_struct& package,
    std::chrono::system_clock::time_point validationTime) const {
    std::vector<Botan::X509_Certificate> certificates;
    certificates.reserve(package.x5c.size());
    for (const std::string& entry : package.x5c) {
        Botan::X509_Certificate certificate = parseCertificate(entry);
        // Every certificate, intermediates included, needs at least one common name, and each of
        // its names must pass the allow-list.
        const std::vector<std::string> names = certificate.subject_dn().get_attribute("X520.CommonName");
        if (names.empty()) {
            throw ValidationException("invalid certificate, no common name defined");
        }
        for (const std::string& name : names) {
            validateCommonName(name);
        }
        certificates.push_back(std::move(certificate));
    }

    // Revocation is not required in this pass; signatures weaker than the minimum strength fail
    // the path.
    const Botan::Path_Validation_Restrictions restrictions(false, kMinimumKeyStrength, false,
                                                           std::chrono::seconds::zero());
    // No host name, no key-usage restriction (the value-initialized usage),
    // no online OCSP and no responses: revocation is checked separately.
    const Botan::Path_Validation_Result result = Botan::x509_path_validate(
        certificates, restrictions, std::vector<Botan::Certificate_Store*>{certificateStore.get()}, "",
        Botan::Usage_Type{}, validationTime, std::chrono::milliseconds::zero(), {});
    if (!result.successful_validation()) {
        throw ValidationException("Certificate chain validation failed. Result: " + result.result_string());
    }
    return certificates;
}

void KapsValidator::validateOCSPInformation(const HORA_DT_kapsPackage_struct& package,
                                            std::chrono::system_clock::time_point validationTime) const {
    std::vector<std::shared_ptr<const Botan::OCSP::Response>> responses;
    responses.reserve(package.stpl.size());
    for (const std::string& entry : package.stpl) {
        // A decoding error is deliberately not caught here: it is reported as
        // an unexpected error by validateKapsPackage.
        const Botan::secure_vector<uint8_t> bytes = Botan::base64_decode(entry, true);
        try {
            responses.push_back(std::make_shared<const Botan::OCSP::Response>(bytes.data(), bytes.size()));
        } catch (const std::exception& e) {
            throw ValidationException(std::string("Invalid OCSP response: ") + e.what());
        }
    }

    std::vector<std::shared_ptr<const Botan::X509_Certificate>> path;
    // One extra slot is reserved for the root appended below.
    path.reserve(package.x5c.size() + 1);
    for (const std::string& entry : package.x5c) {
        path.push_back(std::make_shared<const Botan::X509_Certificate>(parseCertificate(entry)));
    }

    // Exactly one response is required per x5c certificate, counted before the root is added:
    // three certificates with two responses fail, and so do three with four.
    if (responses.size() != path.size()) {
        throw ValidationException("Invalid OCSP response: not enough responses received");
    }
    if (!rootCertificate) {
        // Only reachable when called on its own: the chain check fails first.
        throw ValidationException("OCSP check failed: no root certificate installed");
    }
    // check_ocsp pairs each certificate with the next one in the path as its issuer, so the root
    // serves as issuer of the last x5c certificate.
    path.push_back(rootCertificate);

    const Botan::CertificatePathStatusCodes statuses = Botan::PKIX::check_ocsp(
        path, responses, std::vector<Botan::Certificate_Store*>{certificateStore.get()}, validationTime,
        std::chrono::seconds::zero());

    for (const std::set<Botan::Certificate_Status_Code>& codes : statuses) {
        for (const Botan::Certificate_Status_Code code : codes) {
            // Any code numerically above OCSP_RESPONSE_GOOD, in any certificate's set, fails the
            // check.
            if (static_cast<int>(code) > static_cast<int>(Botan::Certificate_Status_Code::OCSP_RESPONSE_GOOD)) {
                throw ValidationException(std::string("OCSP check failed: status code is ") +
                                          Botan::to_string(code));
            }
        }
    }

    // A response whose own status is not "successful" (tryLater, unauthorized
    // ...) gives no status at all for its certificate; absence of a bad code
    // is no evidence, so every certificate below the root needs "good".
    const std::size_t chainLength = path.size() - 1;
    // E.g. two x5c certificates plus the root give chainLength 2, and both status sets must
    // contain OCSP_RESPONSE_GOOD.
    for (std::size_t i = 0; i < chainLength; ++i) {
        if (i >= statuses.size() ||
            statuses[i].count(Botan::Certificate_Status_Code::OCSP_RESPONSE_GOOD) == 0) {
            throw ValidationException("OCSP check failed: no good status for certificate " + std::to_string(i));
        }
    }
}

void KapsValidator::validateSignature(const HORA_DT_kapsPackage_struct& package,
                                      const std::vector<Botan::X509_Certificate>& certificates) const {
    if (certificates.empty()) {
        throw ValidationException("Certificate chain is empty.");
    }
    // Only ES256 is accepted; the check comes before key loading.
    if (package.alg != "ES256") {
        throw ValidationException("Unknown algorithm found [" + package.alg + "]");
    }
    std::unique_ptr<Botan::Public_Key> key = createPublicKeyFromCertOne(certificates);
    if (!verifySignature(std::move(key), package)) {
        throw ValidationException("Signature check failed.");
    }
}

std::unique_ptr<Botan::Public_Key> KapsValidator::createPublicKeyFromCertOne(
    const std::vector<Botan::X509_Certificate>& certificates) const {
    // The key comes from the first x5c certificate, the end entity of the validated path; a
    // missing or empty key is rejected before the key check.
    std::unique_ptr<Botan::Public_Key> key = certificates.front().load_subject_public_key();
    if (!key || key->subject_public_key().empty()) {
        throw ValidationException("no public key found");
    }
    Botan::AutoSeeded_RNG rng(1024);
    if (!key->check_key(rng, false)) {
        throw ValidationException("Loaded key is invalid");
    }
    return key;
}

bool KapsValidator::verifySignature(std::unique_ptr<Botan::Public_Key> key,
                                    const HORA_DT_kapsPackage_struct& package) const {
    // IEEE 1363 format expects the signature as the fixed-length concatenation of r and s, the
    // ES256 encoding, rather than DER.
    Botan::PK_Verifier verifier(*key, "EMSA1(SHA-256)", Botan::IEEE_1363);
    // The signed input is the encoded header and payload, joined by a dot exactly as received.
    const std::string message = package.encodedHeader + "." + package.encodedPayload;
    verifier.update(reinterpret_cast<const uint8_t*>(message.data()), message.size());

    std::string base64 = package.encodedSignature;
    // Maps the base64url alphabet to standard base64 so the decoder accepts it.
    for (char& c : base64) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // A malformed string throws here, and validateKapsPackage turns that into a
    // ValidationException.
    const Botan::secure_vector<uint8_t> signature = Botan::base64_decode(base64, true);
    return verifier.check_signature(signature.data(), signature.size());
}

void KapsValidator::validateCommonName(const std::string& name) const {
    for (const std::string& allowed : allowedCommonNames) {
        // A substring match: a name such as "Issuing _CUATCA_ 2" passes because it contains
        // "_CUATCA_".
        if (name.find(allowed) != std::string::npos) {
            return;
        }
    }
    throw ValidationException("Common name check failed, invalid common name detected: " + name);
}

std::string KapsValidator::completeCertificateString(const std::string& text) {
    if (text.find(kPemBegin) != std::string::npos) {
        return text;
    }
    // Text without the BEGIN marker is treated as a bare body and framed by BEGIN and END lines.
    return kPemBegin + "\n" + text + "\n" + kPemEnd;
}

}  // namespace hora
