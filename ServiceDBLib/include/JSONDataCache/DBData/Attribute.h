#pragma once
// One named, typed field of an element of a service schema: every value
// that enters the database is converted to the attribute's type and checked
// against its first constraint here.

#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/SharedPtr.h>
#include <Poco/URI.h>

#include "JSONDataCache/DBData/Constraint.h"
#include "JSONDataCache/DBData/DBTableEntry.h"

namespace Nubo {
namespace DBData {

class Element;

/// The type of an attribute and, in the comment, what a converted value
/// holds. An empty `Poco::Dynamic::Var` is the JSON null of every type.
enum AttributeType : int {
    String = 0,           ///< std::string
    Integer = 1,          ///< long
    Number = 2,           ///< double
    Boolean = 3,          ///< bool
    ObjectRef = 4,        ///< Poco::URI of an element path
    IntegerUnsigned = 5,  ///< unsigned long
};

class Attribute : public aDBTableEntry {
public:
    using ConstraintList = std::vector<Poco::SharedPtr<aConstraint>>;

    Attribute(const std::string& name, const AttributeType& type, bool isArray);
    /// The element is not kept.
    Attribute(const std::string& name, Poco::SharedPtr<Element> element, const AttributeType& type, bool isArray);

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    AttributeType getType() const { return m_type; }
    void setType(AttributeType type) { m_type = type; }
    bool isArray() const { return m_isArray; }
    void setIsArray(bool isArray) { m_isArray = isArray; }
    const ConstraintList& getConstraints() const { return m_constraints; }
    void setConstraints(const ConstraintList& constraints) { m_constraints = constraints; }
    void setConstraints(ConstraintList&& constraints) { m_constraints = std::move(constraints); }

    void convertValue(Poco::Dynamic::Var& value) const { convertValue(m_type, value); }
    /// Converts `value` in place and checks it against the first
    /// constraint only.
    bool checkAttributeValueContent(Poco::Dynamic::Var& value, bool nullAllowed) const;

    /// Same type, array flag and name; constraints and id do not count.
    bool operator==(const Attribute& other) const;

    /// Converts in place to the representation of `type`; a refused value
    /// stays unchanged and raises `Poco::RuntimeException`.
    static void convertValue(AttributeType type, Poco::Dynamic::Var& value);
    static void convertToString(Poco::Dynamic::Var& value);
    static void convertToInteger(Poco::Dynamic::Var& value);
    static void convertToIntegerUnsigned(Poco::Dynamic::Var& value);
    static void convertToNumber(Poco::Dynamic::Var& value);
    static void convertToBoolean(Poco::Dynamic::Var& value);
    /// Accepts an element path as text or `Poco::URI`, a JSON object or a
    /// database object with a "uri"; the result is the `Poco::URI`.
    static void convertToObjectRef(Poco::Dynamic::Var& value);

    /// Converts and checks one value; a refused value gives false, never an
    /// exception of Poco.
    static bool checkAttributeValueContent(AttributeType type, Poco::Dynamic::Var& value,
                                           const aConstraint* constraint, bool nullAllowed);
    static bool checkAttributeStringValue(const std::string& value, const aConstraint& constraint);
    static bool checkAttributeIntegerValue(long& value, const aConstraint& constraint);
    static bool checkAttributeIntegerValue(unsigned long& value, const aConstraint& constraint);
    static bool checkAttributeNumberValue(double& value, const aConstraint& constraint);
    static bool checkAttributeObjectRefValue(const Poco::URI& value, const aConstraint& constraint);

    /// True for "name", "id" and "uri".
    static bool isDefaultAttribute(const std::string& name);

private:
    std::string m_name;
    AttributeType m_type;
    ConstraintList m_constraints;
    bool m_isArray;
};

}  // namespace DBData

/// Checks a number against a resolution constraint, rounding it in place.
template <class T>
bool checkNumericValue(T& value, const DBData::aConstraint& constraint);

}  // namespace Nubo
