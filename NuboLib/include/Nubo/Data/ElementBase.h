#pragma once
// Elements of NuBo resources, addressed by service, resource and UUID.

#include <string>

#include <Poco/URI.h>

#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Data {

/// A data object that is an element of a resource: it knows the first two
/// segments of its path, the service name and the resource name.
class ElementBase : public XObjectBase {
public:
    ElementBase(const std::string& serviceName, const std::string& resourceName, long id);
    explicit ElementBase(long id);
    /// Names from the path of `uri` (see `initialize`).
    ElementBase(const Poco::URI& uri, long id);
    /// The id part copied from `other` (recorded), the names from its "uri".
    explicit ElementBase(const XObjectBase& other);
    /// The id part moved from `other`, the names from its "uri"; `other`
    /// keeps its attributes.
    explicit ElementBase(XObjectBase&& other);

    void initialize(const std::string& serviceName, const std::string& resourceName);
    /// Takes the names from a path of exactly three non-empty segments
    /// (service, resource, UUID text); `uuidText`, when given, receives the
    /// third, unchecked. Any other path is logged and throws
    /// `Poco::InvalidArgumentException` "Invalid Element URI", leaving the
    /// names as they were.
    void initialize(const Poco::URI& uri, std::string* uuidText);

    const std::string& getServiceName() const { return m_serviceName; }
    const std::string& getResourceName() const { return m_resourceName; }

private:
    std::string m_serviceName;
    std::string m_resourceName;
};

}  // namespace Data
}  // namespace Nubo
