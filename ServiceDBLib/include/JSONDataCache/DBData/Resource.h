#pragma once
// A resource of a service: its element and its resource-level endpoints.

#include <string>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Element.h"
#include "JSONDataCache/DBData/Endpoint.h"
#include "JSONDataCache/DBData/SchemaTexts.h"
#include "JSONDataCache/DBData/XObjectBase.h"

namespace Nubo {
namespace DBData {

class Service;

class Resource : public XObjectBase, public SchemaTexts {
public:
    explicit Resource(Service& parent) : m_service(parent) {}
    /// Takes the other's element (shared), texts and endpoints; the parent
    /// and this resource's own identity stay.
    Resource& operator=(const Resource& other);

    Service& getService() const { return m_service; }
    const Poco::SharedPtr<Element>& getElement() const { return m_element; }
    /// An empty pointer keeps the old element; an element of another
    /// resource raises `Poco::BugcheckException`.
    void setElement(const Poco::SharedPtr<Element>& element);
    const Endpoint::List& getEndpoints() const { return m_endpoints; }
    void setEndpoints(const Endpoint::List& endpoints) { m_endpoints = endpoints; }
    void setEndpoints(Endpoint::List&& endpoints) { m_endpoints = std::move(endpoints); }

private:
    Service& m_service;
    Poco::SharedPtr<Element> m_element;
    Endpoint::List m_endpoints;
};

}  // namespace DBData
}  // namespace Nubo
