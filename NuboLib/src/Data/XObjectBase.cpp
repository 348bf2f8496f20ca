/*
 * Base of objects that carry a numeric object id checked against a process-wide ObjectIdRegistry,
 * with -1 meaning no id. Constructors, assignment and the destructor go through resetId, which
 * first releases the current id from the registry. Copies take the same id and add it to the
 * registry, and moves hand the id over and set the source to -1. Ordering uses the name and then
 * the UUID through getName and getId, while equality uses only the UUID.
 */
#include "Nubo/Data/XObjectBase.h"

#include "LibraryLog.h"
#include "Nubo/Data/ObjectIdRegistry.h"

namespace Nubo {
namespace Data {

const std::string XObjectBase::KEY_ID = "id";
const std::string XObjectBase::KEY_NAME = "name";
const std::string XObjectBase::KEY_URI = "uri";

ObjectIdRegistry& XObjectBase::registry() {
    // Never destroyed: objects with static storage may release their ids
    // while the process ends.
    static ObjectIdRegistry* instance = new ObjectIdRegistry();
    return *instance;
}

XObjectBase::XObjectBase(long id) { resetId(id); }

// The copy holds the same id. Because the registry keeps each id once, the first holder that
// resets or is destroyed removes it for every holder.
XObjectBase::XObjectBase(const XObjectBase& other) : m_id(other.m_id) { registry().add(m_id); }

// Takes over the id of other and leaves other at -1.
XObjectBase::XObjectBase(XObjectBase&& other) {
    resetId(other.m_id);
    other.resetId(-1);
}

// Releases this object's own id first, then shares the id of other.
XObjectBase& XObjectBase::operator=(const XObjectBase& other) {
    if (this != &other) {
        resetId(-1);
        m_id = other.m_id;
        registry().add(m_id);
    }
    return *this;
}

XObjectBase& XObjectBase::operator=(XObjectBase&& other) {
    if (this != &other) {
        resetId(other.m_id);
        other.resetId(-1);
    }
    return *this;
}

XObjectBase::~XObjectBase() { resetId(-1); }

// The current id is removed from the registry before the new one is taken. The new id is only
// checked, logged at level 5 when it is already registered, and is not added here.
void XObjectBase::resetId(long newId) {
    if (m_id != -1) {
        registry().removeAll(m_id);
        m_id = -1;
    }
    if (newId == -1) return;
    if (registry().contains(newId)) {
        NUBOLIB_LOG(5, "NuboLib/src/Data/XObjectBase", "Duplicate XObject ID");
    }
    m_id = newId;
}

long XObjectBase::selectNextId() { return registry().selectNext(); }

bool XObjectBase::isXObjectAttribute(const std::string& name) {
    return name == KEY_ID || name == KEY_NAME || name == KEY_URI;
}

// Orders by name first and uses the UUID only to break a tie between equal names.
bool XObjectBase::operator<(const XObjectBase& other) const {
    const std::string mine = getName();
    const std::string theirs = other.getName();
    if (mine != theirs) return mine < theirs;
    return getId() < other.getId();
}

bool XObjectBase::operator>(const XObjectBase& other) const {
    const std::string mine = getName();
    const std::string theirs = other.getName();
    if (mine != theirs) return mine > theirs;
    return getId() > other.getId();
}

// Two objects are equal when their UUIDs match, whatever their names.
bool XObjectBase::operator==(const XObjectBase& other) const { return getId() == other.getId(); }

bool XObjectBase::operator!=(const XObjectBase& other) const { return !(*this == other); }

}  // namespace Data
}  // namespace Nubo
