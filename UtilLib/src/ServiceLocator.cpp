/*
 * Maps type names to Poco::Any values in a locator that may have child locators. Every lookup
 * searches the locator's own entries first, then its children depth first in the order they were
 * added. A child adds itself to its parent on construction and removes itself on destruction.
 * Reads take a shared lock and changes an exclusive one; values taken out of the map are released
 * only after the lock is dropped.
 */
#include "ServiceLocator.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "Logging/Log.h"
#include "Logging/LogRecord.h"

ServiceLocator::ServiceLocator() : m_parent(nullptr) {}

ServiceLocator::ServiceLocator(ServiceLocator* parent) : m_parent(parent) {
    if (m_parent != nullptr) m_parent->addChildLocator(this);
}

ServiceLocator::~ServiceLocator() {
    if (m_parent != nullptr) m_parent->removeChildLocator(this);
}

namespace {

// A leading '*' in the name is skipped, so both forms of a type's name give the same key.
std::string_view keyView(const std::type_info* type) {
    const char* name = type->name();
    if (*name == '*') ++name;
    return name;
}

}  // namespace

std::string ServiceLocator::keyOf(const std::type_info* type) { return std::string(keyView(type)); }

bool ServiceLocator::insert(const std::type_info* type, const Poco::Any& value) {
    const std::string key = keyOf(type);
    bool inserted = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        // emplace keeps an existing entry, so a second registration of a type fails and the first
        // value stays.
        inserted = m_entries.emplace(key, value).second;
    }
    // Logged outside the lock: the OEM output channel looks the dispatcher
    // up in this locator while the compound channel's lock is held.
    if (!inserted && Logging::Log::IsLogLevelActive(4)) {
        NUBO_LOG(4, "Warning: Instance of type '" + key + "' is already registered");
    }
    return inserted;
}

// The shared lock is held while use runs and while the children are searched, so a lookup holds
// the locks of every locator down to the one that has the type.
bool ServiceLocator::visit(const std::type_info* type, Visitor use, void* context) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const auto it = m_entries.find(keyView(type));
    if (it != m_entries.end()) {
        use(it->second, context);
        return true;
    }
    for (const ServiceLocator* child : m_children) {
        if (child->visit(type, use, context)) return true;
    }
    return false;
}

bool ServiceLocator::find(const std::type_info* type, Poco::Any& value) const {
    Poco::Any found;
    const bool present = visit(
        type, [](const Poco::Any& entry, void* out) { *static_cast<Poco::Any*>(out) = entry; }, &found);
    // When the type is absent, the caller gets an Any holding nullptr rather than an empty Any.
    if (!present) found = Poco::Any(nullptr);
    // The caller's old value is released here, after the lock.
    value.swap(found);
    return present;
}

bool ServiceLocator::contains(const std::type_info* type) const {
    const std::string_view key = keyView(type);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (m_entries.count(key) != 0) return true;
    return std::any_of(m_children.begin(), m_children.end(),
                       [type](const ServiceLocator* child) { return child->contains(type); });
}

bool ServiceLocator::erase(const std::type_info* type) {
    const std::string_view key = keyView(type);
    Poco::Any removed;
    bool erased = false;
    // Filled only when this locator lacks the type; the children are then tried without this
    // locator's lock, stopping at the first one that erases it.
    std::vector<ServiceLocator*> children;
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            removed = it->second;
            m_entries.erase(it);
            erased = true;
        } else {
            children = m_children;
        }
    }
    for (ServiceLocator* child : children) {
        if (child->erase(type)) return true;
    }
    return erased;  // `removed` is released here, after the lock
}

void ServiceLocator::clear() {
    std::map<std::string, Poco::Any, std::less<>> removed;
    std::vector<ServiceLocator*> children;
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        // Swapped out so the values are destroyed after the lock is released.
        removed.swap(m_entries);
        children = m_children;
    }
    for (ServiceLocator* child : children) child->clear();
}

void ServiceLocator::addChildLocator(ServiceLocator* child) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_children.push_back(child);
}

void ServiceLocator::removeChildLocator(ServiceLocator* child) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
}
