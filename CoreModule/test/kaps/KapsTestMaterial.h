#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <botan/x509cert.h>

namespace hora::test {

/// The certificates, keys and OCSP responses made by data/make_fixtures.sh.
/// Names are the file stems: "root", "inter", "leaf", "direct", ...
std::string fixturePath(const std::string& file);
/// The base64 body of a PEM certificate, armour lines and line breaks removed.
std::string certificateBody(const std::string& name);
/// The whole PEM text of a certificate.
std::string certificatePem(const std::string& name);
/// The standard base64 text of a DER OCSP response file "<name>.ocsp.der".
std::string ocspBase64(const std::string& name);
Botan::X509_Certificate certificate(const std::string& name);

/// Unpadded base64url of arbitrary bytes.
std::string base64url(const std::string& bytes);

/// A moment at which all fixture certificates (but "expired" and "notyet")
/// and OCSP responses are valid: 2030-01-01T00:00:00Z.
std::chrono::system_clock::time_point validationTime();
std::chrono::system_clock::time_point utcTime(int year, int month, int day);

/// Builds the text of a signed package. Defaults: a genuine package with the
/// two-certificate chain leaf + inter and their good OCSP responses.
struct PackageBuilder {
    std::string chl = "Q2hhbGxlbmdlMDEyMzQ1Njc4OQ";
    std::string ts = "2029-12-31T23:59:59Z";
    std::string alg = "ES256";
    std::optional<std::string> cty;
    std::vector<std::string> x5c = {certificateBody("leaf"), certificateBody("inter")};
    std::vector<std::string> stpl = {ocspBase64("leaf"), ocspBase64("inter")};
    std::string payload;
    /// When set, used as the header JSON text instead of the fields above.
    std::optional<std::string> rawHeader;
    /// Key file stem that signs the package.
    std::string signingKey = "leaf";

    /// A package signed by "direct", whose certificate the root issued.
    static PackageBuilder direct();

    std::string headerJson() const;
    /// "header.payload.signature", each part unpadded base64url.
    std::string text() const;
};

}  // namespace hora::test
