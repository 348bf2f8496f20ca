/*
 * Builds generic elements whose id, name and uri live as attributes, from names plus a UUID, from
 * an element URI, or from other XObjects. Copies from other objects get deep copies of their
 * attributes bound to that object's id, and the rvalue form takes over the source's container
 * instead.
 */
#include "Nubo/Data/ElementGeneric.h"

#include <utility>

#include "Nubo/Data/AttributeValue.h"

namespace Nubo {
namespace Data {
namespace {

// "svc", "res" and "abc" give "/svc/res/abc", whose path contains the UUID text as GenericObject
// requires.
Poco::URI elementUri(const std::string& service, const std::string& resource, const std::string& uuidText) {
    return Poco::URI("/" + service + "/" + resource + "/" + uuidText);
}

GenericObject<XObjectBase> temporaryCopy(const XObjectBase& other) {
    return GenericObject<XObjectBase>(other, AttributeContainer::deepCopy(other.id(), other.getAttributes()));
}

}  // namespace

// The UUID is parsed from uuidText, which throws on malformed text. The same text then forms the
// URI path, so the mismatch check in GenericObject passes.
ElementGeneric::ElementGeneric(const std::string& serviceName, const std::string& resourceName,
                               const std::string& objectName, const std::string& uuidText, long id)
    : GenericObject<ElementBase>(objectName, Poco::UUID(uuidText), elementUri(serviceName, resourceName, uuidText),
                                 id) {
    initialize(serviceName, resourceName);
}

ElementGeneric::ElementGeneric(const std::string& serviceName, const std::string& resourceName,
                               const std::string& objectName, const Poco::UUID& uuid, long id)
    : ElementGeneric(serviceName, resourceName, objectName, uuid.toString(), id) {}

// The service and resource are taken from the given URI, and the stored URI is rebuilt from them
// and the UUID text. Only the /service/resource/uuid path is therefore kept.
ElementGeneric::ElementGeneric(const Poco::URI& uri, const std::string& objectName, long id)
    : GenericObject<ElementBase>(id) {
    std::string uuidText;
    initialize(uri, &uuidText);
    const Poco::UUID uuid(uuidText);
    m_attributes.setValue(KEY_ID, AttributeValueStringable<Poco::UUID>(uuid));
    m_attributes.setValue(KEY_NAME, AttributeValueStringable<std::string>(objectName));
    m_attributes.setValue(
        KEY_URI, AttributeValueStringable<Poco::URI>(elementUri(getServiceName(), getResourceName(), uuidText)));
}

// First builds a temporary GenericObject<XObjectBase> with deep-copied attributes, then hands it
// to the rvalue constructor below.
ElementGeneric::ElementGeneric(const XObjectBase& other) : ElementGeneric(temporaryCopy(other)) {}

ElementGeneric::ElementGeneric(const ElementBase& other)
    : GenericObject<ElementBase>(other, AttributeContainer::deepCopy(other.id(), other.getAttributes())) {}

// Deep-copies the other object's container, leaving other unchanged.
ElementGeneric::ElementGeneric(const GenericObject<XObjectBase>& other)
    : GenericObject<ElementBase>(static_cast<const XObjectBase&>(other),
                                 AttributeContainer::deepCopy(other.container())) {}

// Moves the other object's container, so other no longer owns those attributes afterwards.
ElementGeneric::ElementGeneric(GenericObject<XObjectBase>&& other)
    : GenericObject<ElementBase>(static_cast<XObjectBase&&>(other), std::move(other.container())) {}

}  // namespace Data
}  // namespace Nubo
