#pragma once
// The identity of objects, services and resources of the service database.

#include <string>

#include "JSONDataCache/DBData/DBTableEntry.h"
#include "JSONDataCache/DBData/UUID.h"

namespace Nubo {
namespace DBData {

class XObjectBase : public aDBTableEntry {
public:
    const std::string& getUUID() const { return m_id.toString(); }
    const UUID& getId() const { return m_id; }
    void setUUID(const UUID& id) { m_id = id; }
    void setId(const UUID& id) { m_id = id; }
    /// A new random (version 4) UUID from the process-wide generator.
    void generateId();
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

protected:
    std::string m_name;
    UUID m_id;
};

}  // namespace DBData
}  // namespace Nubo
