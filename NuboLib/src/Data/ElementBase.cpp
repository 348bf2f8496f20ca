/*
 * Keeps the service and resource names of an element, either given directly or taken from the
 * first two path segments of a URI shaped /service/resource/uuid.
 */
#include "Nubo/Data/ElementBase.h"

#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "LibraryLog.h"

namespace Nubo {
namespace Data {

ElementBase::ElementBase(const std::string& serviceName, const std::string& resourceName, long id)
    : XObjectBase(id), m_serviceName(serviceName), m_resourceName(resourceName) {}

ElementBase::ElementBase(long id) : XObjectBase(id) {}

ElementBase::ElementBase(const Poco::URI& uri, long id) : XObjectBase(id) { initialize(uri, nullptr); }

// Copies the id and derives the names from the URI of other, so it throws when that URI does not
// have three segments.
ElementBase::ElementBase(const XObjectBase& other) : XObjectBase(other) { initialize(other.getUri(), nullptr); }

ElementBase::ElementBase(XObjectBase&& other) : XObjectBase(std::move(other)) { initialize(other.getUri(), nullptr); }

void ElementBase::initialize(const std::string& serviceName, const std::string& resourceName) {
    m_serviceName = serviceName;
    m_resourceName = resourceName;
}

// Requires exactly three path segments: "/svc/res/1234" gives svc and res and, when uuidText is
// not null, "1234". "/svc/res" is logged and throws InvalidArgumentException before any name
// changes.
void ElementBase::initialize(const Poco::URI& uri, std::string* uuidText) {
    std::vector<std::string> segments;
    uri.getPathSegments(segments);
    if (segments.size() != 3) {
        NUBOLIB_LOG(3, "NuboLib/src/Data/ElementBase",
                    "Failed to get Element infos from invalid path - needs to be in format: "
                    "<service>/<resource>/<uuid>");
        throw Poco::InvalidArgumentException("Invalid Element URI");
    }
    m_serviceName = segments[0];
    m_resourceName = segments[1];
    if (uuidText != nullptr) *uuidText = segments[2];
}

}  // namespace Data
}  // namespace Nubo
