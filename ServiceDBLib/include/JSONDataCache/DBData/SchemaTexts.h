#pragma once
// The free description and the JSON description text that services and
// resources of the schema carry.

#include <string>

namespace Nubo {
namespace DBData {

class SchemaTexts {
public:
    const std::string& getDescription() const { return m_description; }
    void setDescription(const std::string& text) { m_description = text; }
    void setDescription(std::string&& text) { m_description = std::move(text); }
    void setDescription(const char* text) { m_description = text; }
    const std::string& getSpec() const { return m_spec; }
    void setSpec(const std::string& text) { m_spec = text; }
    void setSpec(std::string&& text) { m_spec = std::move(text); }
    void setSpec(const char* text) { m_spec = text; }

private:
    std::string m_description;
    std::string m_spec;
};

}  // namespace DBData
}  // namespace Nubo
