#pragma once
// Read, write and delete permissions of a resource or of one attribute.

#include <algorithm>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Attribute.h"

namespace Nubo {

/// True when an element of the container equals the value.
template <class Container, class Value>
bool contains(const Container& container, const Value& value) {
    return std::find(std::begin(container), std::end(container), value) != std::end(container);
}

namespace DBData {

/// An endpoint without attribute is global: it speaks for whole objects.
class Endpoint {
public:
    using List = std::vector<Endpoint>;

    bool isGet() const { return m_get; }
    bool isPost() const { return m_post; }
    bool isDelete() const { return m_delete; }
    bool isRequired() const { return m_required; }
    void setGet(bool value) { m_get = value; }
    void setPost(bool value) { m_post = value; }
    void setDelete(bool value) { m_delete = value; }
    void setRequired(bool value) { m_required = value; }
    bool isGlobal() const { return m_attribute.isNull(); }
    const Poco::SharedPtr<Attribute>& getAttribute() const { return m_attribute; }
    void setAttribute(const Poco::SharedPtr<Attribute>& attribute) { m_attribute = attribute; }

    /// True when a global endpoint allows GET.
    static bool checkGetAllowed(const List& endpoints);
    /// Whether a write of the named attributes is allowed: a global POST
    /// endpoint allows everything; otherwise every distinct name must have
    /// a POST endpoint, and a required attribute must be written. The walk
    /// stops at the first global endpoint or missing required attribute.
    static bool checkPostAllowed(const List& endpoints, const std::vector<std::string>& names, bool& missingRequired,
                                 bool& forbidden);
    static bool checkPostAllowed(const List& endpoints, const Poco::JSON::Object& object, bool& missingRequired,
                                 bool& forbidden);
    /// Without names: a global DELETE endpoint must allow deleting whole
    /// objects. With names: each name needs a DELETE endpoint.
    static bool checkDeleteAllowed(const List& endpoints, const std::vector<std::string>& names);

private:
    bool m_get = false;
    bool m_post = false;
    bool m_delete = false;
    bool m_required = false;
    Poco::SharedPtr<Attribute> m_attribute;
};

}  // namespace DBData
}  // namespace Nubo
