#pragma once
// The abstract root of all NuBo data objects: numeric object id, the generic
// object interface, equality and order.

#include <cstddef>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>

#include "Nubo/Data/AttributeContainer.h"

namespace Nubo {
namespace Data {

class ObjectIdRegistry;

/// A data object with a numeric object id (-1: none) and the attributes
/// "id" (UUID), "name" (text) and "uri" (URI).
///
/// Numeric ids come from their owners (the service database numbers its
/// objects). Copies record their id in a process-wide registry so that an
/// object later built with a recorded id gives the notice "Duplicate XObject
/// ID"; it takes the id all the same. Releasing an id (destruction,
/// `resetId`, being moved from) drops every record of it, also those that
/// other copies made.
///
/// Threading: objects may be built, copied and destroyed on several threads
/// at once (the registry has its own lock); one object's attributes are used
/// by one thread at a time.
class XObjectBase {
public:
    static const std::string KEY_ID;
    static const std::string KEY_NAME;
    static const std::string KEY_URI;

    explicit XObjectBase(long id);
    /// Takes the other's id and records it once (no duplicate check).
    XObjectBase(const XObjectBase& other);
    /// Takes the other's id (with the duplicate check); the other ends
    /// without id.
    XObjectBase(XObjectBase&& other);
    XObjectBase& operator=(const XObjectBase& other);
    XObjectBase& operator=(XObjectBase&& other);
    virtual ~XObjectBase();

    long id() const { return m_id; }
    /// Releases the current id and takes `newId`, logging the duplicate
    /// notice when it is recorded. The new id is not recorded.
    void resetId(long newId);
    /// A free id from the registry's point of view (see
    /// `ObjectIdRegistry::selectNext`).
    static long selectNextId();
    /// True exactly for "id", "name" and "uri".
    static bool isXObjectAttribute(const std::string& name);

    /// A copy of the attribute map; its entries share the attribute objects.
    virtual AttributeContainer::AttributeMap getAttributes() const = 0;
    virtual Poco::SharedPtr<AttributeBase> getAttribute(const std::string& name) const = 0;
    virtual bool hasValue(const std::string& name) const = 0;
    virtual std::size_t size() const = 0;
    virtual const AttributeValueBase* getValue(const std::string& name) const = 0;
    virtual std::string getName() const = 0;
    virtual Poco::UUID getId() const = 0;
    virtual Poco::URI getUri() const = 0;
    virtual Poco::JSON::Object::Ptr toJSON(int level) const = 0;
    virtual Poco::JSON::Object::Ptr toJSON(const std::vector<std::string>& fields) const = 0;

    /// Order by name, then by UUID.
    virtual bool operator<(const XObjectBase& other) const;
    virtual bool operator>(const XObjectBase& other) const;
    /// Equal UUIDs; names and numeric ids play no part.
    virtual bool operator==(const XObjectBase& other) const;
    virtual bool operator!=(const XObjectBase& other) const;

    /// The process-wide registry behind the numeric ids.
    static ObjectIdRegistry& registry();

private:
    long m_id = -1;
};

}  // namespace Data
}  // namespace Nubo
