/*
 * Test material for the signed-package tests: the helpers read fixture files below
 * KAPS_TEST_DATA_DIR and turn PEM certificates and DER OCSP responses into base64 text, and
 * PackageBuilder puts those into a JSON header, base64url-encodes header and payload and signs
 * both with a fixture private key. A missing fixture file makes readFile throw a runtime_error
 * naming the path, so a default PackageBuilder throws as soon as its leaf and inter files are
 * absent.
 */
#include "KapsTestMaterial.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>

namespace hora::test {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing test fixture " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string fixturePath(const std::string& file) {
    return std::string(KAPS_TEST_DATA_DIR) + "/" + file;
}

std::string certificatePem(const std::string& name) {
    return readFile(fixturePath(name + ".pem"));
}

// Splits the PEM text at each newline, drops lines that begin with "-----" and joins the rest with
// no separators.
std::string certificateBody(const std::string& name) {
    const std::string pem = certificatePem(name);
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        std::size_t end = pem.find('\n', pos);
        if (end == std::string::npos) {
            end = pem.size();
        }
        const std::string line = pem.substr(pos, end - pos);
        // rfind with start 0 only matches at the front, so this is a prefix test.
        if (line.rfind("-----", 0) != 0) {
            body += line;
        }
        // After the last line end equals the size, so pos moves past it and the loop ends even
        // without a final newline.
        pos = end + 1;
    }
    return body;
}

std::string ocspBase64(const std::string& name) {
    const std::string der = readFile(fixturePath(name + ".ocsp.der"));
    return Botan::base64_encode(reinterpret_cast<const uint8_t*>(der.data()), der.size());
}

Botan::X509_Certificate certificate(const std::string& name) {
    return Botan::X509_Certificate(fixturePath(name + ".pem"));
}

// Removes the "=" padding and then maps "+" to "-" and "/" to "_"; one byte, for example, becomes
// four base64 characters and ends as two.
std::string base64url(const std::string& bytes) {
    std::string text = Botan::base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return text;
}

std::chrono::system_clock::time_point utcTime(int year, int month, int day) {
    // Value initialisation sets hour, minute and second to zero; the year counts from 1900 and the
    // month from 0, so 2030 gives 130 and month 1 gives 0; timegm reads the fields as UTC.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::chrono::system_clock::time_point validationTime() {
    return utcTime(2030, 1, 1);
}

PackageBuilder PackageBuilder::direct() {
    PackageBuilder builder;
    builder.x5c = {certificateBody("direct")};
    builder.stpl = {ocspBase64("direct")};
    builder.signingKey = "direct";
    return builder;
}

std::string PackageBuilder::headerJson() const {
    // A raw header replaces all the fields, so a test can send header text that they cannot
    // express.
    if (rawHeader) {
        return *rawHeader;
    }
    Poco::JSON::Object header;
    header.set("chl", chl);
    header.set("ts", ts);
    header.set("alg", alg);
    if (cty) {
        header.set("cty", *cty);
    }
    Poco::JSON::Array chain;
    for (const std::string& entry : x5c) {
        chain.add(entry);
    }
    Poco::JSON::Array stapled;
    for (const std::string& entry : stpl) {
        stapled.add(entry);
    }
    header.set("x5c", chain);
    header.set("stpl", stapled);
    std::ostringstream out;
    header.stringify(out);
    return out.str();
}

// Only the header and payload text is signed; the key is loaded again from "<signingKey>.key.pem"
// on every call.
std::string PackageBuilder::text() const {
    const std::string signedPart = base64url(headerJson()) + "." + base64url(payload);
    Botan::AutoSeeded_RNG rng;
    Botan::DataSource_Stream keySource(fixturePath(signingKey + ".key.pem"));
    const std::unique_ptr<Botan::Private_Key> key = Botan::PKCS8::load_key(keySource);
    // The IEEE_1363 format yields the two signature integers placed side by side rather than a DER
    // sequence.
    Botan::PK_Signer signer(*key, rng, "EMSA1(SHA-256)", Botan::IEEE_1363);
    const std::vector<uint8_t> signature =
        signer.sign_message(reinterpret_cast<const uint8_t*>(signedPart.data()), signedPart.size(), rng);
    return signedPart + "." + base64url(std::string(signature.begin(), signature.end()));
}

}  // namespace hora::test
