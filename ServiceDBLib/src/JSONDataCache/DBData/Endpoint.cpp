/*
 * Decides from a resource's endpoint list whether a read, a write of given attributes or a
 * deletion is permitted. A global endpoint of the matching method covers the whole element, and
 * any other endpoint covers one attribute. Writes and deletes need every named attribute covered.
 * The POST check reports through two out flags whether it failed for a missing required attribute
 * or for attributes no endpoint covers.
 */
#include "JSONDataCache/DBData/Endpoint.h"

#include <set>

#include "JSONDataCache/DBData/DBLog.h"

namespace Nubo {
namespace DBData {

bool Endpoint::checkGetAllowed(const List& endpoints) {
    return std::any_of(endpoints.begin(), endpoints.end(),
                       [](const Endpoint& endpoint) { return endpoint.isGet() && endpoint.isGlobal(); });
}

bool Endpoint::checkPostAllowed(const List& endpoints, const std::vector<std::string>& names, bool& missingRequired,
                                bool& forbidden) {
    missingRequired = false;
    forbidden = false;
    // With no endpoints, both flags stay false.
    if (endpoints.empty()) return false;
    // Each written attribute counts once, however many endpoints name it:
    // otherwise two endpoints of one attribute would cover a forbidden one.
    std::set<std::string> allowed;
    for (const Endpoint& endpoint : endpoints) {
        if (!endpoint.isPost()) continue;
        // A global POST permits the write at once, but only if no earlier endpoint already denied
        // it for a missing required attribute.
        if (endpoint.isGlobal()) return true;
        const std::string& name = endpoint.getAttribute()->getName();
        if (contains(names, name)) {
            allowed.insert(name);
        } else if (endpoint.isRequired()) {
            missingRequired = true;
            DB_LOG_WARNING("Write operation denied! Missing attribute " + name);
            return false;
        }
    }
    // Example: writing a and b with a POST endpoint for a only gives 1 < 2, so forbidden is set.
    // An empty request is forbidden too.
    if (!allowed.empty() && allowed.size() >= names.size()) return true;
    forbidden = true;
    DB_LOG_WARNING("Write operation denied! Request contains updates for forbidden attributes");
    return false;
}

bool Endpoint::checkPostAllowed(const List& endpoints, const Poco::JSON::Object& object, bool& missingRequired,
                                bool& forbidden) {
    std::vector<std::string> names;
    object.getNames(names);
    return checkPostAllowed(endpoints, names, missingRequired, forbidden);
}

bool Endpoint::checkDeleteAllowed(const List& endpoints, const std::vector<std::string>& names) {
    if (endpoints.empty()) return false;
    // No attribute names means deleting the whole element, which needs a global DELETE.
    if (names.empty()) {
        if (std::any_of(endpoints.begin(), endpoints.end(),
                        [](const Endpoint& endpoint) { return endpoint.isDelete() && endpoint.isGlobal(); })) {
            return true;
        }
        DB_LOG_WARNING("Delete operation denied! Element deletion is not allowed");
        return false;
    }
    // As for writes, each attribute counts once.
    std::set<std::string> allowed;
    for (const Endpoint& endpoint : endpoints) {
        if (endpoint.isDelete() && !endpoint.isGlobal() && contains(names, endpoint.getAttribute()->getName())) {
            allowed.insert(endpoint.getAttribute()->getName());
        }
    }
    // Example: removing a and b with non-global DELETE endpoints for both gives 2 == 2.
    if (!allowed.empty() && allowed.size() == names.size()) return true;
    DB_LOG_WARNING("Delete operation denied! Request tries to remove attributes that must not be deleted");
    return false;
}

}  // namespace DBData
}  // namespace Nubo
