#pragma once
// Expansion ("$expand"): how far the objects an element refers to are written
// out, by level or by member name.

#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Nubo/Command/Query/QueryParameter.h"

namespace Nubo {
namespace Data {
class XObjectBase;
}

namespace Command {

/// Base of the two expansions. Applied to a JSON object it trims nested
/// objects in place down to "id", "name" and "uri" where they lie outside the
/// expansion; callers that must keep their data hand in a copy.
class ExpandParameter : public RenderCriterion {
public:
    ~ExpandParameter() override = default;
    /// The object's JSON form under this expansion.
    virtual Poco::JSON::Object::Ptr apply(const Nubo::Data::XObjectBase& object) const = 0;
    /// Trims `object` in place.
    virtual void apply(Poco::JSON::Object& object) const = 0;

    /// Trims one object to `level`: below 0 only the identification members
    /// stay; otherwise shared nested objects and arrays go one level down.
    static void expandObject(Poco::JSON::Object& object, int level);
    /// Trims every object of an array whose first element is a shared object;
    /// a later element of another kind throws `Poco::BadCastException`.
    static void expandArray(Poco::JSON::Array& array, int level);

protected:
    using RenderCriterion::RenderCriterion;
};

/// "$expand" with a number: 0 to 3; a negative number is invalid; a number
/// above 3 or a text gives level 0.
class LevelExpansion : public ExpandParameter {
public:
    explicit LevelExpansion(const std::string& text);

    unsigned int getLevel() const { return m_level; }
    void setLevelExpansion(unsigned int level) { m_level = level; }

    Poco::JSON::Object::Ptr apply(const Nubo::Data::XObjectBase& object) const override;
    void apply(Poco::JSON::Object& object) const override;

private:
    unsigned int m_level = 0;
};

/// "$expand" with member names: the named members' objects keep their
/// members, all other nested objects are cut to their reference form.
class PropertyExpansion : public ExpandParameter {
public:
    explicit PropertyExpansion(const std::string& text);

    const std::vector<std::string>& getFieldsExpansion() const { return m_properties; }

    Poco::JSON::Object::Ptr apply(const Nubo::Data::XObjectBase& object) const override;
    void apply(Poco::JSON::Object& object) const override;

private:
    std::vector<std::string> m_properties;
};

}  // namespace Command
}  // namespace Nubo
