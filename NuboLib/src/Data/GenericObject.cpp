/*
 * Implements a generic XObject on top of a Base class by keeping id, uri and name as attributes in
 * an AttributeContainer bound to the object id. Copies deep-copy that container, and the getters
 * read the three attributes back through typed access. Explicit instantiations provide it for
 * XObjectBase, ElementBase and ServiceBase.
 */
#include "Nubo/Data/GenericObject.h"

#include <Poco/Exception.h>

#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/ElementBase.h"
#include "Nubo/Data/ServiceBase.h"

namespace Nubo {
namespace Data {

template <class Base>
GenericObject<Base>::GenericObject(const std::string& name, const Poco::UUID& uuid, const Poco::URI& uri, long id)
    : Base(id), m_attributes(id) {
    // A non-empty URI must contain the UUID text in its path: "/svc/res/<uuid text>" passes, while
    // "/svc/res/other" throws DataException. An empty URI skips the check.
    if (!uri.empty() && uri.getPath().find(uuid.toString()) == std::string::npos) {
        throw Poco::DataException("Invalid XObject - URI and UUID mismatch");
    }
    m_attributes.setValue(XObjectBase::KEY_ID, AttributeValueStringable<Poco::UUID>(uuid));
    m_attributes.setValue(XObjectBase::KEY_URI, AttributeValueStringable<Poco::URI>(uri));
    m_attributes.setValue(XObjectBase::KEY_NAME, AttributeValueStringable<std::string>(name));
}

// Base(other) copies the object id, so the deep-copied attributes keep that same id as their
// parent.
template <class Base>
GenericObject<Base>::GenericObject(const GenericObject& other)
    : Base(other), m_attributes(AttributeContainer::deepCopy(other.m_attributes)) {}

template <class Base>
GenericObject<Base>& GenericObject<Base>::operator=(const GenericObject& other) {
    if (this != &other) {
        // The copy is complete before anything of this object changes.
        AttributeContainer copy = AttributeContainer::deepCopy(other.m_attributes);
        Base::operator=(other);
        m_attributes = std::move(copy);
    }
    return *this;
}

template <class Base>
std::string GenericObject<Base>::getName() const {
    // Reads the name through the typed value access of the container.
    return m_attributes.template getValue<AttributeValueStringable<std::string>>(XObjectBase::KEY_NAME).getValue();
}

template <class Base>
Poco::UUID GenericObject<Base>::getId() const {
    return m_attributes.template getValue<AttributeValueStringable<Poco::UUID>>(XObjectBase::KEY_ID).getValue();
}

template <class Base>
Poco::URI GenericObject<Base>::getUri() const {
    return m_attributes.template getValue<AttributeValueStringable<Poco::URI>>(XObjectBase::KEY_URI).getValue();
}

// Only these three Base types get the member definitions of this file.
template class GenericObject<XObjectBase>;
template class GenericObject<ElementBase>;
template class GenericObject<ServiceBase>;

}  // namespace Data
}  // namespace Nubo
