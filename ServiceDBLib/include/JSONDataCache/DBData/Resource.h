#pragma once
// A resource of a service: its element and its resource-level endpoints.

#include <string>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Element.h"
#include "JSONDataCache/DBData/Endpoint.h"
#include "JSONDataCache/DBData/XObjectBase.h"

namespace Nubo {
namespace DBData {

class Service;

class Resource : public XObjectBase {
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
    const std::string& getDescription() const { return m_description; }
    void setDescription(const std::string& text) { m_description = text; }
    void setDescription(std::string&& text) { m_description = std::move(text); }
    void setDescription(const char* text) { m_description = text; }
    const std::string& getSpec() const { return m_spec; }
    void setSpec(const std::string& text) { m_spec = text; }
    void setSpec(std::string&& text) { m_spec = std::move(text); }
    void setSpec(const char* text) { m_spec = text; }
    const Endpoint::List& getEndpoints() const { return m_endpoints; }
    void setEndpoints(const Endpoint::List& endpoints) { m_endpoints = endpoints; }
    void setEndpoints(Endpoint::List&& endpoints) { m_endpoints = std::move(endpoints); }

private:
    Service& m_service;
    Poco::SharedPtr<Element> m_element;
    std::string m_description;
    std::string m_spec;
    Endpoint::List m_endpoints;
};

}  // namespace DBData
}  // namespace Nubo
