#pragma once
// The generic object interface of `XObjectBase` implemented on an attribute
// container, for the bases `XObjectBase`, `ElementBase` and `ServiceBase`.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Nubo/Data/AttributeContainer.h"
#include "Nubo/Data/ElementBase.h"
#include "Nubo/Data/ServiceBase.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace Data {

/// A data object of base `Base` whose attributes live in its own container;
/// the container's parent object id is the object id it was built with.
/// Copies are deep: the copy's attributes are independent clones.
template <class Base>
class GenericObject : public Base {
public:
    /// Stores "id", "uri" and "name". A non-empty URI whose path does not
    /// contain the UUID's text form throws `Poco::DataException` "Invalid
    /// XObject - URI and UUID mismatch".
    GenericObject(const std::string& name, const Poco::UUID& uuid, const Poco::URI& uri, long id);
    /// The base built from `idSource` (copied or moved, as passed), the
    /// attributes taken over as they are.
    template <class Source>
    GenericObject(Source&& idSource, AttributeContainer&& attributes)
        : Base(std::forward<Source>(idSource)), m_attributes(std::move(attributes)) {}

    GenericObject(const GenericObject& other);
    GenericObject(GenericObject&& other) = default;
    GenericObject& operator=(const GenericObject& other);
    GenericObject& operator=(GenericObject&& other) = default;
    ~GenericObject() override = default;

    AttributeContainer::AttributeMap getAttributes() const override { return m_attributes.getAttributes(); }
    Poco::SharedPtr<AttributeBase> getAttribute(const std::string& name) const override {
        return m_attributes.getAttribute(name);
    }
    bool hasValue(const std::string& name) const override { return m_attributes.contains(name); }
    std::size_t size() const override { return m_attributes.size(); }
    const AttributeValueBase* getValue(const std::string& name) const override { return m_attributes.getValue(name); }
    std::string getName() const override;
    Poco::UUID getId() const override;
    Poco::URI getUri() const override;
    Poco::JSON::Object::Ptr toJSON(int level) const override { return m_attributes.toJSON(level); }
    Poco::JSON::Object::Ptr toJSON(const std::vector<std::string>& fields) const override {
        return m_attributes.toJSON(fields);
    }

    AttributeContainer& container() { return m_attributes; }
    const AttributeContainer& container() const { return m_attributes; }

protected:
    /// No attributes yet.
    explicit GenericObject(long id) : Base(id), m_attributes(id) {}

    AttributeContainer m_attributes;
};

extern template class GenericObject<XObjectBase>;
extern template class GenericObject<ElementBase>;
extern template class GenericObject<ServiceBase>;

}  // namespace Data
}  // namespace Nubo
