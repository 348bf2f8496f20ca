#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "hora/AuthenticTimeRecords.h"
#include "hora/VerifyAuthenticTimeData.h"

namespace hora {

/// Converts between the records of the VerifyAuthenticTime client and the
/// core's own: the time master's request towards the verifier, and the
/// verifier's answer (a KAPS package text "header.payload.signature", each
/// part base64url) taken apart into a HORA_DT_kapsPackage_struct.
///
/// Stateless; every operation is static and may be called from any thread.
/// Every rejection of a package is a hora::ValidationException.
class VerifyAuthenticTimeMapper {
public:
    /// Largest package text accepted; longer texts are rejected unread.
    static constexpr std::size_t MAX_PACKAGE_SIZE = 64 * 1024;

    /// The request to the verifier: element identifier 1 and the three texts.
    static VerifyAuthenticTime_AtRequest mapAtRequest(const HORA_DT_atRequest_struct& request);

    /// Splits, decodes and parses a received package and checks that
    /// "chl", "ts", "alg" and "x5c" are there (and no payload with "cty" "none").
    static HORA_DT_kapsPackage_struct mapAtResponse(const VerifyAuthenticTime_AtResponse& answer);

    /// Fills the decoded and the encoded parts; the package must be present
    /// (std::bad_optional_access otherwise).
    static HORA_DT_kapsPackage_struct extractAndDecodeMessageParts(const VerifyAuthenticTime_AtResponse& answer);

    /// Fills chl, ts, alg, cty, x5c and stpl from the JSON text in header.
    static void extractHeaderValues(HORA_DT_kapsPackage_struct& package);

    /// The elements of the array under key as texts; empty when the key is
    /// absent or not an array.
    static std::vector<std::string> extractStringArray(const Poco::SharedPtr<Poco::JSON::Object>& object,
                                                       std::string key);

    /// Decodes unpadded base64url (RFC 4648 section 5); bits of an incomplete
    /// last byte are dropped.
    static std::string base64url_decode(const std::string& text);

    /// An answer record (element identifier 1) holding the bytes of text.
    static VerifyAuthenticTime_AtResponse createFromString(const std::string& text);
};

}  // namespace hora
