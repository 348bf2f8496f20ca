#pragma once
// The JSON form of the stored objects of one element, read one member at a
// time, so that a search or a sort can read the members it needs without
// copying, expanding and writing the whole object.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "JSONDataCache/DBData/Element.h"
#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {
namespace JSONDataCache {

/// Reads the members that `DBDataToJSONTransformator` writes for a stored
/// object of the element after `selectXObject` at an expansion level of 0
/// or more: a scalar member is the stored value itself; a reference or an
/// array member is built for that member alone.
///
/// Each read checks that the object holds the values it reads where the
/// element's attributes put them (in name order, which is the order of the
/// JSON form's members). An object that fails it cannot be read so: the
/// reads then return false, and the caller answers from the JSON form of
/// every object instead.
class StoredMembers {
public:
    /// The member a reference or an array value gives, expanded as the
    /// object's own expansion does it; null when the JSON form has none.
    /// `scratch` holds what it returns.
    using Build = std::function<const Poco::Dynamic::Var*(const DBData::XObject&, const DBData::AttributeValue&,
                                                          Poco::Dynamic::Var& scratch)>;

    /// A member name, looked up once for many objects.
    struct Member {
        std::size_t position;
        bool id;
    };

    StoredMembers(const DBData::Element& element, Build build);

    Member member(const std::string& name) const;
    /// Whether the "id" member can be read: a stored "id" must be the
    /// object's UUID text, which the JSON output requires of every object.
    bool readable(const DBData::XObject& object) const;
    /// Sets `value` to the member (null when the JSON form has none).
    bool read(const DBData::XObject& object, const Member& member, const Poco::Dynamic::Var*& value,
              Poco::Dynamic::Var& scratch) const;
    /// Sets `accepted` when `accepts` takes some member, the members tried
    /// in name order until one is taken.
    bool anyMember(const DBData::XObject& object, const std::function<bool(const Poco::Dynamic::Var&)>& accepts,
                   bool& accepted) const;

private:
    /// The object's value at `position`, when it is the one the element's
    /// attribute there gives.
    bool valueAt(const DBData::XObject& object, std::size_t position, const DBData::AttributeValue*& value) const;
    const Poco::Dynamic::Var* valueMember(const DBData::XObject& object, const DBData::AttributeValue& value,
                                          Poco::Dynamic::Var& scratch) const;

    std::vector<const DBData::Attribute*> m_attributes;
    /// The position of the "id" attribute; none: the JSON form's "id" is
    /// written from the UUID and stands before the attribute at `m_idBefore`.
    std::size_t m_id;
    std::size_t m_idBefore;
    Build m_build;
};

}  // namespace JSONDataCache
}  // namespace Nubo
