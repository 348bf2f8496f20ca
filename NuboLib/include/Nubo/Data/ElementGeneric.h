#pragma once
// The concrete element of a NuBo resource.

#include <string>

#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/ElementBase.h"
#include "Nubo/Data/GenericObject.h"

namespace Nubo {
namespace Data {

/// An element whose "uri" is "/<service>/<resource>/<uuid>".
class ElementGeneric : public GenericObject<ElementBase> {
public:
    /// `uuidText` must be a UUID (else `Poco::SyntaxException`) in its
    /// canonical lower-case form with hyphens (else the URI and UUID
    /// mismatch error).
    ElementGeneric(const std::string& serviceName, const std::string& resourceName, const std::string& objectName,
                   const std::string& uuidText, long id);
    ElementGeneric(const std::string& serviceName, const std::string& resourceName, const std::string& objectName,
                   const Poco::UUID& uuid, long id);
    /// Service, resource and UUID from the three segments of the URI's path;
    /// the stored "uri" keeps the path alone.
    ElementGeneric(const Poco::URI& uri, const std::string& objectName, long id);
    /// Copies of any data object whose "uri" is an element path; the
    /// attributes are deep-copied. The generic-object form goes through a
    /// temporary object and therefore ends with its id unrecorded.
    explicit ElementGeneric(const XObjectBase& other);
    explicit ElementGeneric(const ElementBase& other);
    explicit ElementGeneric(const GenericObject<XObjectBase>& other);
    /// Takes the id and the attributes of `other` over.
    explicit ElementGeneric(GenericObject<XObjectBase>&& other);
};

}  // namespace Data
}  // namespace Nubo
