#pragma once
// The record base of every table of the service database.

namespace Nubo {
namespace DBData {

/// One record with a database id: -1 after construction, and the first id
/// given sticks.
class aDBTableEntry {
public:
    aDBTableEntry() = default;
    aDBTableEntry(const aDBTableEntry&) = default;
    aDBTableEntry& operator=(const aDBTableEntry&) = default;
    virtual ~aDBTableEntry() = default;

    long getDBID() const { return m_dbId; }
    /// Stores `id` only while the record has none.
    void setDBID(long id) {
        if (m_dbId == -1) m_dbId = id;
    }

protected:
    long m_dbId = -1;
};

}  // namespace DBData
}  // namespace Nubo
