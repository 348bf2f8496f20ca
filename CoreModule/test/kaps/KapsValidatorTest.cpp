/*
 * Runs package texts through the mapper and the validator, and checks which ValidationException
 * text comes out, if any. In the table-driven test, each row starts from a PackageBuilder, applies
 * one change, and compares the result of outcome with the expected text. A trailing '*' in the
 * expected text turns the comparison into a prefix match. The other tests tamper with the encoded
 * text to reach the signature check, swap or omit the trust anchor, or call single validator steps
 * directly. The fixture installs the "root" certificate, while the TEST cases build validators
 * that have no root.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KapsTestMaterial.h"
#include "hora/KapsValidator.h"
#include "hora/ValidationException.h"
#include "hora/VerifyAuthenticTimeMapper.h"

namespace hora {
namespace {

using test::certificate;
using test::certificateBody;
using test::certificatePem;
using test::ocspBase64;
using test::PackageBuilder;

// The reason from the chain check is appended to this text, as in kChainFailed + "Certificate has
// expired".
const std::string kChainFailed = "Certificate chain validation failed. Result: ";
// The rows give this same text whenever the stpl count differs from the x5c count: one too many,
// one too few, or none at all.
const std::string kOcspCount = "Invalid OCSP response: not enough responses received";

// The outcome of taking a package text apart and validating it: empty when
// genuine, else the text of the ValidationException.
std::string outcome(const KapsValidator& validator, const std::string& text,
                    std::chrono::system_clock::time_point at = test::validationTime()) {
    // Only ValidationException is caught. Any other exception escapes and fails the test, so every
    // rejection must be of that type.
    try {
        // Mapping sits inside the try, so format errors raised while splitting and parsing the
        // header are reported the same way as validation errors.
        const HORA_DT_kapsPackage_struct package =
            VerifyAuthenticTimeMapper::mapAtResponse(VerifyAuthenticTimeMapper::createFromString(text));
        // `at` is the moment that certificate validity is judged against. The "expired
        // certificate" rows differ only in `at`, and that alone turns the expiry failure into a
        // pass.
        validator.validateKapsPackage(package, at);
        return "";
    } catch (const ValidationException& e) {
        return e.what();
    }
}

class KapsValidatorTest : public ::testing::Test {
protected:
    // Every fixture test starts with "root" as its trust anchor. Without an anchor, every chain
    // fails with "Certificate issuer not found".
    KapsValidatorTest() { validator.setRootCertificate(certificate("root")); }
    KapsValidator validator;
};

struct PackageCase {
    std::string name;
    // The change edits the builder's fields before text() encodes them. `none` leaves the default
    // package, which must validate.
    std::function<void(PackageBuilder&)> change;
    std::string expected;  // empty: genuine; a text ending in '*' is a prefix
    // Only a few rows override this time, for example 2029-12-30, which lies inside the "expired"
    // certificate's validity.
    std::chrono::system_clock::time_point at = test::validationTime();
    // The direct package holds one certificate and one OCSP response. The default holds two of
    // each, with stpl[0] for the signer and stpl[1] for the intermediate, as the tryLater rows
    // show.
    bool direct = false;  // start from the single-certificate package
};

void expectOutcome(const std::string& actual, const std::string& expected, const std::string& name) {
    if (!expected.empty() && expected.back() == '*') {
        // rfind(prefix, 0) can only match at position 0, so this is a starts-with test. For
        // "Invalid OCSP response: *" the '*' is dropped, and any text beginning "Invalid OCSP
        // response: " passes. The actual text is printed on mismatch.
        EXPECT_EQ(actual.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << name << ": " << actual;
    } else {
        EXPECT_EQ(actual, expected) << name;
    }
}

TEST_F(KapsValidatorTest, PackagesAndTheirOutcomes) {
    const auto none = [](PackageBuilder&) {};
    // The rows also pin the order of the checks. A bad ts is reported even when x5c is garbage, so
    // ts comes before the chain. An OCSP count error wins over an unknown algorithm, so OCSP comes
    // before the algorithm check.
    const std::vector<PackageCase> cases = {
        {"two-certificate chain", none, ""},
        {"single certificate issued by the root", none, "", test::validationTime(), true},
        {"whole PEM entries", [](PackageBuilder& b) { b.x5c = {certificatePem("leaf"), certificatePem("inter")}; }, ""},
        {"payload with content type", [](PackageBuilder& b) { b.payload = "{\"v\":1}"; b.cty = "json"; }, ""},
        {"ts long before the validation time", [](PackageBuilder& b) { b.ts = "2000-01-01T00:00:00Z"; }, ""},

        {"ts with milliseconds", [](PackageBuilder& b) { b.ts = "2024-03-05T07:08:09.000Z"; }, "Invalid time format"},
        {"ts with offset", [](PackageBuilder& b) { b.ts = "2024-03-05T07:08:09+01:00"; }, "Invalid time format"},
        {"ts with blank", [](PackageBuilder& b) { b.ts = "2024-03-05 07:08:09Z"; }, "Invalid time format"},
        {"ts in 1999", [](PackageBuilder& b) { b.ts = "1999-12-31T23:59:59Z"; }, "year out of range"},
        {"ts initial value", [](PackageBuilder& b) { b.ts = "1970-01-01T00:00:00Z"; }, "year out of range"},
        {"ts on 30 February", [](PackageBuilder& b) { b.ts = "2024-02-30T00:00:00Z"; }, "day out of range"},
        {"ts hour 24", [](PackageBuilder& b) { b.ts = "2024-02-03T24:00:00Z"; }, "hour out of range"},
        {"ts checked before the chain", [](PackageBuilder& b) { b.ts = "1999-12-31T23:59:59Z"; b.x5c = {"garbage"}; },
         "year out of range"},

        {"common name not allowed", [](PackageBuilder& b) { b.x5c = {certificateBody("wrongcn")}; },
         "Common name check failed, invalid common name detected: Time Server"},
        {"no common name", [](PackageBuilder& b) { b.x5c = {certificateBody("nocn")}; },
         "invalid certificate, no common name defined"},
        {"certificate that does not parse", [](PackageBuilder& b) { b.x5c = {"bm90IGEgY2VydGlmaWNhdGU="}; },
         "Unexpected validation error: *"},
        {"certificate that is not base64", [](PackageBuilder& b) { b.x5c = {"!!!"}; }, "Unexpected validation error: *"},
        {"certificate PEM armour only", [](PackageBuilder& b) { b.x5c = {"-----BEGIN CERTIFICATE-----"}; },
         "Unexpected validation error: *"},
        {"expired certificate", [](PackageBuilder& b) { b.x5c = {certificateBody("expired")}; b.stpl = {ocspBase64("expired")}; },
         kChainFailed + "Certificate has expired"},
        {"expired certificate before its expiry",
         [](PackageBuilder& b) { b.x5c = {certificateBody("expired")}; b.stpl = {ocspBase64("expired")}; b.signingKey = "expired"; }, "",
         test::utcTime(2029, 12, 30), true},
        {"certificate not yet valid", [](PackageBuilder& b) { b.x5c = {certificateBody("notyet")}; b.stpl = {ocspBase64("notyet")}; },
         kChainFailed + "Certificate is not yet valid"},
        {"chain of a foreign root",
         [](PackageBuilder& b) { b.x5c = {certificateBody("alien")}; b.stpl = {ocspBase64("alien")}; b.signingKey = "alien"; },
         kChainFailed + "Certificate issuer not found"},
        {"intermediate missing", [](PackageBuilder& b) { b.x5c = {certificateBody("leaf")}; b.stpl = {ocspBase64("leaf")}; },
         kChainFailed + "Certificate issuer not found"},

        {"two responses for one certificate", [](PackageBuilder& b) { b.stpl.push_back(ocspBase64("inter")); }, kOcspCount,
         test::validationTime(), true},
        {"one response for two certificates", [](PackageBuilder& b) { b.stpl.pop_back(); }, kOcspCount},
        {"no stpl at all", [](PackageBuilder& b) { b.stpl.clear(); }, kOcspCount},
        {"response that does not parse", [](PackageBuilder& b) { b.stpl[0] = "bm90IE9DU1A="; }, "Invalid OCSP response: *"},
        {"response that is not base64", [](PackageBuilder& b) { b.stpl[0] = "@@@@"; }, "Unexpected validation error: *"},
        {"response with line breaks", [](PackageBuilder& b) { b.stpl[0].insert(8, "\n  "); }, ""},
        {"revoked certificate", [](PackageBuilder& b) { b.x5c = {certificateBody("revoked")}; b.stpl = {ocspBase64("revoked")}; },
         "OCSP check failed: status code is Certificate is revoked", test::validationTime(), true},
        {"certificate unknown to the responder", [](PackageBuilder& b) { b.stpl = {ocspBase64("direct.unknown")}; },
         "OCSP check failed: status code is OCSP bad status", test::validationTime(), true},
        {"responses in the wrong order", [](PackageBuilder& b) { std::swap(b.stpl[0], b.stpl[1]); },
         "OCSP check failed: status code is OCSP cert not listed"},
        {"response of another certificate", [](PackageBuilder& b) { b.stpl = {ocspBase64("wrongcn")}; },
         "OCSP check failed: status code is OCSP cert not listed", test::validationTime(), true},
        // Responses whose own status is not "successful" carry no certificate status.
        {"tryLater for the only certificate", [](PackageBuilder& b) { b.stpl = {ocspBase64("trylater")}; },
         "OCSP check failed: no good status for certificate 0", test::validationTime(), true},
        {"tryLater for the signer", [](PackageBuilder& b) { b.stpl[0] = ocspBase64("trylater"); },
         "OCSP check failed: no good status for certificate 0"},
        {"tryLater for the intermediate", [](PackageBuilder& b) { b.stpl[1] = ocspBase64("trylater"); },
         "OCSP check failed: no good status for certificate 1"},
        {"unauthorized", [](PackageBuilder& b) { b.stpl[1] = ocspBase64("unauthorized"); },
         "OCSP check failed: no good status for certificate 1"},

        {"algorithm ES384", [](PackageBuilder& b) { b.alg = "ES384"; }, "Unknown algorithm found [ES384]"},
        {"algorithm in lower case", [](PackageBuilder& b) { b.alg = "es256"; }, "Unknown algorithm found [es256]"},
        {"algorithm checked after OCSP", [](PackageBuilder& b) { b.alg = "ES384"; b.stpl.pop_back(); }, kOcspCount},
        {"signed by another key", [](PackageBuilder& b) { b.signingKey = "direct"; }, "Signature check failed."},
    };
    // A fresh builder per row keeps changes from leaking between rows. The shared validator holds
    // nothing but its root.
    for (const PackageCase& c : cases) {
        PackageBuilder builder = c.direct ? PackageBuilder::direct() : PackageBuilder();
        c.change(builder);
        expectOutcome(outcome(validator, builder.text(), c.at), c.expected, c.name);
    }
}

// Shows that the signature is checked over the header and payload exactly as they were received. A
// change in any encoded character, or any damage to the signature, yields the same text.
TEST_F(KapsValidatorTest, SignatureCoversHeaderAndPayloadAsReceived) {
    PackageBuilder builder;
    builder.payload = "payload bytes";
    const std::string text = builder.text();
    ASSERT_EQ(outcome(validator, text), "");

    // The text has the form header.payload.signature, so the first dot ends the header and the
    // last dot starts the signature.
    const std::size_t firstDot = text.find('.');
    const std::size_t lastDot = text.rfind('.');
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases;
    std::string payloadChanged = text;
    // The first payload character is switched between 'A' and 'B'. This always changes it while
    // staying inside the base64url alphabet, so decoding still succeeds and only the signature
    // check can fail.
    payloadChanged[firstDot + 1] = payloadChanged[firstDot + 1] == 'A' ? 'B' : 'A';
    cases.push_back({"payload character changed", payloadChanged});
    std::string signatureChanged = text;
    // Position lastDot + 5 is the fifth character of the encoded signature, switched the same way.
    signatureChanged[lastDot + 5] = signatureChanged[lastDot + 5] == 'A' ? 'B' : 'A';
    cases.push_back({"signature character changed", signatureChanged});
    // The trailing dot is kept, so the text still has three parts and the signature part is empty.
    cases.push_back({"signature empty", text.substr(0, lastDot + 1)});
    cases.push_back({"signature truncated", text.substr(0, text.size() - 4)});
    // Appending the signature part again doubles its length without adding a dot.
    cases.push_back({"signature doubled", text + text.substr(lastDot + 1)});
    for (const Case& c : cases) {
        // The header is untouched in every case, so the earlier checks pass and the signature
        // check is the one that rejects.
        EXPECT_EQ(outcome(validator, c.text), "Signature check failed.") << c.name;
    }
}

// With no root set, both the two-certificate and the direct package fail at issuer lookup.
TEST(KapsValidatorTrustAnchor, WithoutRootEveryChainFails) {
    const KapsValidator validator;
    expectOutcome(outcome(validator, PackageBuilder().text()), kChainFailed + "Certificate issuer not found", "no root");
    expectOutcome(outcome(validator, PackageBuilder::direct().text()), kChainFailed + "Certificate issuer not found", "no root");
}

// setRootCertificate replaces the anchor rather than adding one. Under "foreign", the default
// chain loses its issuer, while the alien chain passes.
TEST(KapsValidatorTrustAnchor, SecondRootReplacesTheFirst) {
    KapsValidator validator;
    validator.setRootCertificate(certificate("root"));
    PackageBuilder alien;
    alien.x5c = {certificateBody("alien")};
    alien.stpl = {ocspBase64("alien")};
    alien.signingKey = "alien";
    // Baseline: under "root" the default package passes before the anchor is swapped.
    ASSERT_EQ(outcome(validator, PackageBuilder().text()), "");

    validator.setRootCertificate(certificate("foreign"));
    expectOutcome(outcome(validator, PackageBuilder().text()), kChainFailed + "Certificate issuer not found", "old root");
    EXPECT_EQ(outcome(validator, alien.text()), "");
}

// Each accepted name contains "_CUIMCA_", "_CUATCA_" or "Authentic Time" with this exact case.
// Each rejected name lacks all three: it differs in case, lacks the underscores, or is empty.
TEST(KapsValidatorSteps, CommonNameIsACaseSensitiveSubstringMatch) {
    const KapsValidator validator;
    for (const std::string name : {"_CUIMCA_", "ZZ_CUATCA_01", "Authentic Time Server", "x_CUIMCA_Authentic Time"}) {
        EXPECT_NO_THROW(validator.validateCommonName(name)) << name;
    }
    for (const std::string name : {"authentic time", "CUATCA", "_cuimca_", "", "Time Server"}) {
        try {
            validator.validateCommonName(name);
            // Reached only if a rejected name was let through.
            ADD_FAILURE() << "accepted " << name;
        } catch (const ValidationException& e) {
            // The message repeats the name verbatim, even when the name is empty.
            EXPECT_EQ(std::string(e.what()), "Common name check failed, invalid common name detected: " + name);
        }
    }
}

// Bare base64 gets BEGIN and END lines, each joined by a newline. Text that is already PEM comes
// back unchanged.
TEST(KapsValidatorSteps, CompleteCertificateStringAddsArmourOnlyWhenMissing) {
    EXPECT_EQ(KapsValidator::completeCertificateString("TUlJ"),
              "-----BEGIN CERTIFICATE-----\nTUlJ\n-----END CERTIFICATE-----");
    const std::string pem = certificatePem("leaf");
    EXPECT_EQ(KapsValidator::completeCertificateString(pem), pem);
}

// ES384 would otherwise fail as an unknown algorithm, so an empty chain must be checked before the
// algorithm.
TEST(KapsValidatorSteps, EmptyChainIsRejectedBeforeTheAlgorithm) {
    const KapsValidator validator;
    HORA_DT_kapsPackage_struct package;
    package.alg = "ES384";
    try {
        validator.validateSignature(package, {});
        FAIL() << "accepted an empty chain";
    } catch (const ValidationException& e) {
        EXPECT_STREQ(e.what(), "Certificate chain is empty.");
    }
}

}  // namespace
}  // namespace hora
