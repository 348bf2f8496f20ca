#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hora {

/// One element of the verifier's field `atRequest`, sent by SET.
struct VerifyAuthenticTime_AtRequest {
    std::optional<uint32_t> elementId;
    std::optional<std::string> challenge;
    std::optional<std::string> rtcTime;
    std::optional<std::string> minimumTime;

    bool operator==(const VerifyAuthenticTime_AtRequest& other) const;
    bool operator!=(const VerifyAuthenticTime_AtRequest& other) const { return !(*this == other); }
};

/// One element of the verifier's received field `atResponse`.
struct VerifyAuthenticTime_AtResponse {
    std::optional<uint32_t> elementId;
    /// The signed answer as received: the text of a KAPS package.
    std::optional<std::vector<unsigned char>> kapsPackage;

    bool operator==(const VerifyAuthenticTime_AtResponse& other) const;
    bool operator!=(const VerifyAuthenticTime_AtResponse& other) const { return !(*this == other); }
};

}  // namespace hora
