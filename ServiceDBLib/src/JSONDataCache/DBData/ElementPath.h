#pragma once
// The service, resource and object segments of a NuBo URL path, as far as
// the service database needs them to read object references.

#include <string>

#include <Poco/URI.h>

namespace Nubo {
namespace DBData {

/// A path "/<service>/<resource>/<uuid>" (an optional leading "/api/v1/"
/// dropped). Valid only when it has exactly these three segments, each a
/// name of letters, digits, "_", ".", "-" or "~", and the last a UUID text.
struct ElementPath {
    explicit ElementPath(const Poco::URI& uri);

    bool valid = false;
    std::string service;
    std::string resource;
    std::string element;
};

}  // namespace DBData
}  // namespace Nubo
