// Attribute construction and the checks of values against constraints.

#include <set>

#include <Poco/Bugcheck.h>
#include <Poco/RegularExpression.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace DBData {

namespace {

using Poco::Dynamic::Var;

// Downcasts a constraint to the class its type tag promises; a mismatch is treated as a program
// error and bugchecks instead of returning false.
template <class C>
const C& checkedCast(const aConstraint& constraint) {
    const C* concrete = dynamic_cast<const C*>(&constraint);
    if (concrete == nullptr) poco_bugcheck_msg("constraint type does not match class");
    return *concrete;
}

// Takes the number of type T out of a Var that convertValue has already converted, checks it
// against the constraint, and writes back whatever checkNumericValue leaves in it, since that
// takes the number by reference.
template <class T>
bool checkNumberInPlace(Var& value, const aConstraint& constraint) {
    T number = value.extract<T>();
    if (!checkNumericValue<T>(number, constraint)) return false;
    value = number;
    return true;
}

}  // namespace

Attribute::Attribute(const std::string& name, const AttributeType& type, bool isArray)
    : m_name(name), m_type(type), m_isArray(isArray) {}

// The Element pointer is ignored; this form only forwards the name, type and array flag.
Attribute::Attribute(const std::string& name, Poco::SharedPtr<Element>, const AttributeType& type, bool isArray)
    : Attribute(name, type, isArray) {}

// Constraints are not compared, so two attributes with the same type, array flag and name are
// equal even if their constraints differ.
bool Attribute::operator==(const Attribute& other) const {
    return m_type == other.m_type && m_isArray == other.m_isArray && m_name == other.m_name;
}

// Only the first constraint in the list is checked here; any later ones have no effect on this
// check.
bool Attribute::checkAttributeValueContent(Var& value, bool nullAllowed) const {
    const aConstraint* first = m_constraints.empty() ? nullptr : m_constraints.front().get();
    return checkAttributeValueContent(m_type, value, first, nullAllowed);
}

// The order is null test, then object references, then conversion, then constraint. Non-reference
// values are converted in place, so the caller keeps the converted value even when the constraint
// check fails.
bool Attribute::checkAttributeValueContent(AttributeType type, Var& value, const aConstraint* constraint,
                                           bool nullAllowed) {
    // An empty Var counts as null; it passes only when nullAllowed, and it is left unconverted.
    if (value.isEmpty()) {
        if (!nullAllowed) DB_LOG_WARNING("Null value is not allowed.");
        return nullAllowed;
    }
    // References are converted on a copy, so value keeps its original form; with no constraint
    // they are accepted without even being converted.
    if (type == ObjectRef) {
        if (constraint == nullptr) return true;
        try {
            Var reference = value;
            convertToObjectRef(reference);
            return checkAttributeObjectRefValue(reference.extract<Poco::URI>(), *constraint);
        } catch (const Poco::Exception& e) {
            DB_LOG_WARNING("Attribute check has failed: " + e.displayText());
            return false;
        }
    }
    // A conversion failure is logged and becomes false; for example, the text "abc" for an Integer
    // makes parseLongText throw.
    try {
        convertValue(type, value);
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR("Attribute::checkAttributeValueContent: Failed to convert value - " + e.displayText());
        return false;
    }
    if (constraint == nullptr) return true;
    try {
        // Boolean has no constraint to check and passes. The extract calls rely on convertValue
        // having produced exactly std::string, long, unsigned long or double.
        switch (type) {
        case String: return checkAttributeStringValue(value.extract<std::string>(), *constraint);
        case Integer: return checkNumberInPlace<long>(value, *constraint);
        case IntegerUnsigned: return checkNumberInPlace<unsigned long>(value, *constraint);
        case Number: return checkNumberInPlace<double>(value, *constraint);
        default: return true;
        }
    } catch (const Poco::Exception& e) {
        DB_LOG_WARNING("Attribute check has failed: " + e.displayText());
        return false;
    }
}

// Strings accept only Enum and Format constraints; any other kind is logged as an error and fails.
bool Attribute::checkAttributeStringValue(const std::string& value, const aConstraint& constraint) {
    switch (constraint.getType()) {
    case Enum: {
        const auto& values = checkedCast<ConstraintEnum>(constraint).getEnumValues();
        if (values.count(value) != 0) return true;
        DB_LOG_WARNING("checkAttributeStringValue: unknown enum value '" + value + "'");
        return false;
    }
    case Format: {
        const std::string& pattern = checkedCast<ConstraintFormat>(constraint).getFormat();
        // The whole text must match, and an empty text never does.
        if (!value.empty() && Poco::RegularExpression::match(value, pattern, 0)) return true;
        DB_LOG_WARNING("checkAttributeStringValue: '" + value + "' doesn't match format " + pattern);
        return false;
    }
    default:
        DB_LOG_ERROR("Unsupported constraint type " + std::to_string(static_cast<int>(constraint.getType())) +
                     " for string attribute");
        return false;
    }
}

// These three overloads only forward to checkNumericValue for their type.
bool Attribute::checkAttributeIntegerValue(long& value, const aConstraint& constraint) {
    return checkNumericValue<long>(value, constraint);
}

bool Attribute::checkAttributeIntegerValue(unsigned long& value, const aConstraint& constraint) {
    return checkNumericValue<unsigned long>(value, constraint);
}

bool Attribute::checkAttributeNumberValue(double& value, const aConstraint& constraint) {
    return checkNumericValue<double>(value, constraint);
}

// Object references accept only a OneOf constraint, and the tag and the concrete class must both
// agree. Unlike checkedCast, a class mismatch here is logged and fails instead of bugchecking.
bool Attribute::checkAttributeObjectRefValue(const Poco::URI& value, const aConstraint& constraint) {
    if (constraint.getType() != OneOf) {
        DB_LOG_ERROR("Unhandled constraint type for object references " +
                     std::to_string(static_cast<int>(constraint.getType())));
        return false;
    }
    const auto* oneOf = dynamic_cast<const ConstraintOneOf*>(&constraint);
    if (oneOf == nullptr) {
        DB_LOG_ERROR("Invalid constraint type for object references!");
        return false;
    }
    // The decision is left to ConstraintOneOf::checkUrlPath, applied to the URI read as a UrlPath.
    if (oneOf->checkUrlPath(Nubo::Command::UrlPath(value))) return true;
    DB_LOG_ERROR("Object reference '" + value.toString() + "' is not allowed");
    return false;
}

// True only for exactly "name", "id" or "uri"; for example, "Name" gives false.
bool Attribute::isDefaultAttribute(const std::string& name) {
    static const std::set<std::string> DEFAULT_NAMES{"name", "id", "uri"};
    return DEFAULT_NAMES.count(name) != 0;
}

}  // namespace DBData

// Numeric types accept only a Resolution constraint; the check itself is done by
// ConstraintResolution::checkValue on the referenced value.
template <class T>
bool checkNumericValue(T& value, const DBData::aConstraint& constraint) {
    if (constraint.getType() != DBData::Resolution) {
        DB_LOG_ERROR("Unsupported constraint type " + std::to_string(static_cast<int>(constraint.getType())) +
                     " for numeric attribute type");
        return false;
    }
    return DBData::checkedCast<DBData::ConstraintResolution>(constraint).checkValue(value);
}

// Explicit instantiations let other files link against these three types without seeing the
// template body.
template bool checkNumericValue<long>(long&, const DBData::aConstraint&);
template bool checkNumericValue<unsigned long>(unsigned long&, const DBData::aConstraint&);
template bool checkNumericValue<double>(double&, const DBData::aConstraint&);

}  // namespace Nubo
