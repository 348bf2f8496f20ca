#pragma once
// A NuBo service of the schema and its resources by name.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Poco/SharedPtr.h>

#include "JSONDataCache/DBData/Resource.h"
#include "JSONDataCache/DBData/SchemaTexts.h"
#include "JSONDataCache/DBData/XObjectBase.h"

namespace Nubo {
namespace DBData {

/// Stored and handed back; nothing in the database reads it.
struct _ServiceVisibility {
    std::int32_t value = 0;
};

class Service : public XObjectBase, public SchemaTexts {
public:
    using ResourceMap = std::map<std::string, Poco::SharedPtr<Resource>>;
    using TextList = std::vector<std::string>;
    using SharedTextList = std::vector<Poco::SharedPtr<std::string>>;

    const ResourceMap& getResources() const { return m_resources; }
    /// The resource of exactly that name, or an empty pointer.
    Poco::SharedPtr<Resource> getResource(const std::string& name) const;
    /// Adds under the resource's name; an existing one of that name stays.
    /// A resource of another service raises `Poco::BugcheckException`.
    void addResource(const Poco::SharedPtr<Resource>& resource);

    const TextList& getPrivileges() const { return m_privileges; }
    void setPrivileges(const TextList& list) { m_privileges = list; }
    void setPrivileges(TextList&& list) { m_privileges = std::move(list); }
    void setPrivileges(const SharedTextList& list) { m_privileges = copyTexts(list); }
    const TextList& getServiceCategories() const { return m_categories; }
    bool setServiceCategories(const TextList& list) {
        m_categories = list;
        return true;
    }
    bool setServiceCategories(TextList&& list) {
        m_categories = std::move(list);
        return true;
    }
    bool setServiceCategories(const SharedTextList& list) {
        m_categories = copyTexts(list);
        return true;
    }
    const TextList& getVersions() const { return m_versions; }
    void setVersions(const TextList& list) { m_versions = list; }
    void setVersions(TextList&& list) { m_versions = std::move(list); }
    void setVersions(const SharedTextList& list) { m_versions = copyTexts(list); }
    std::uint16_t getPort() const { return m_port; }
    void setPort(std::uint16_t port) { m_port = port; }
    _ServiceVisibility getVisibility() const { return m_visibility; }
    void setVisibility(const _ServiceVisibility& visibility) { m_visibility = visibility; }

private:
    /// `Poco::NullPointerException` on an empty entry, before anything is
    /// stored.
    static TextList copyTexts(const SharedTextList& list);

    ResourceMap m_resources;
    std::uint16_t m_port = 0;
    _ServiceVisibility m_visibility;
    TextList m_privileges;
    TextList m_categories;
    TextList m_versions;
};

}  // namespace DBData
}  // namespace Nubo
