#pragma once
// Whether the API version a client asks for in its "Accept" header
// ("application/vnd.nubo.v<major>.<minor>.<patch>+json") is served.

#include <string>
#include <vector>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

namespace Nubo {
namespace Service {

/// Stateless; any thread.
class VersionCheck {
public:
    struct VersionTuple {
        Poco::UInt32 major = 0;
        Poco::UInt32 minor = 0;
        Poco::UInt32 patch = 0;
    };

    /// The answer body to a request for a version that is not served.
    static const std::string msgVersionNotImplemented;

    VersionCheck() = delete;

    /// True when the request names no readable version, or the same major
    /// and minor as the service's one version and a patch not above it.
    /// Throws as `parseServiceVersion` for a request that names a version.
    static bool acceptedVersionMatches(const Poco::Net::HTTPRequest& request, const std::vector<std::string>& versions);
    static bool acceptedVersionMatches(const Poco::Net::HTTPRequest& request,
                                       const std::vector<Poco::SharedPtr<std::string>>& versions);
    /// The version of the first versioned media type in the first "Accept".
    static bool getVersionFromRequest(const Poco::Net::HTTPRequest& request, VersionTuple& version);
    /// `Poco::RuntimeException` for no version, `Poco::NotImplementedException`
    /// for several; false when the one version is no major.minor.patch.
    static bool parseServiceVersion(const std::vector<std::string>& versions, VersionTuple& version);
    static bool parseServiceVersion(const std::vector<Poco::SharedPtr<std::string>>& versions, VersionTuple& version);
    /// Exactly three unsigned 32-bit numbers separated by ".".
    static bool parseVersionString(const std::string& text, VersionTuple& version);
};

}  // namespace Service
}  // namespace Nubo
