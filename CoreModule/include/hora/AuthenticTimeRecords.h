#pragma once

#include <string>
#include <vector>

namespace hora {

/// The time master's authentic-time request.
struct HORA_DT_atRequest_struct {
    std::string challenge;
    std::string rtcTime;
    std::string minimumTime;
};

/// The authentic-time answer returned to the time master.
struct HORA_DT_atResponse_struct {
    std::string challenge;
    std::string timestamp;
};

/// A signed authentic-time answer taken apart.
struct HORA_DT_kapsPackage_struct {
    /// The three dot-separated parts after base64url decoding; the header is JSON.
    std::string header;
    std::string payload;
    std::string signature;
    /// Values of the header keys.
    std::string chl;
    std::string ts;
    std::string alg;
    std::string cty;
    /// Certificate chain and stapled OCSP responses of the header.
    std::vector<std::string> x5c;
    std::vector<std::string> stpl;
    /// The three parts as received.
    std::string encodedHeader;
    std::string encodedPayload;
    std::string encodedSignature;
};

}  // namespace hora
