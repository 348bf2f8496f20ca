#pragma once
// Constraints that a schema attaches to an attribute: allowed texts, a text
// pattern, a numeric range with a step, and the classes an object reference
// may point to.

#include <set>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "JSONDataCache/DBData/DBTableEntry.h"
#include "Nubo/Command/UrlPath.h"

namespace Nubo {
namespace DBData {

enum ConstraintType : int { OneOf = 0, Enum = 1, Format = 2, Resolution = 3 };

/// Base of all constraints; the type tells the concrete class.
class aConstraint : public aDBTableEntry {
public:
    ConstraintType getType() const { return m_type; }

protected:
    explicit aConstraint(ConstraintType type) : m_type(type) {}

private:
    ConstraintType m_type;
};

/// The set of texts a string attribute may take (exact, case-sensitive).
class ConstraintEnum : public aConstraint {
public:
    ConstraintEnum() : aConstraint(Enum) {}

    std::set<std::string>& getEnumValues() { return m_values; }
    const std::set<std::string>& getEnumValues() const { return m_values; }
    void setEnumValues(const std::set<std::string>& values) { m_values = values; }
    void setEnumValues(std::set<std::string>&& values) {
        m_values = std::move(values);
        values.clear();
    }

private:
    std::set<std::string> m_values;
};

/// A regular expression the whole text of a string attribute must match.
class ConstraintFormat : public aConstraint {
public:
    ConstraintFormat() : aConstraint(Format) {}

    void setFormat(const std::string& format) { m_format = format; }
    void setFormat(std::string&& format) { m_format = std::move(format); }
    void setFormat(const char* format) { m_format = format; }
    const std::string& getFormat() const { return m_format; }

private:
    std::string m_format;
};

/// An inclusive numeric range and an optional step to which values are
/// rounded before the range is checked.
class ConstraintResolution : public aConstraint {
public:
    ConstraintResolution();

    const Poco::Dynamic::Var& getMaximum() const { return m_maximum; }
    const Poco::Dynamic::Var& getMinimum() const { return m_minimum; }
    const Poco::Dynamic::Var& getResolution() const { return m_resolution; }
    void setMaximum(const Poco::Dynamic::Var& value) { m_maximum = value; }
    void setMinimum(const Poco::Dynamic::Var& value) { m_minimum = value; }
    void setResolution(const Poco::Dynamic::Var& value) { m_resolution = value; }

    /// Rounds `value` to the resolution in place and tells whether it lies
    /// within minimum and maximum. Bounds and resolution are converted to
    /// the checked type (Poco's conversion exceptions pass through); a
    /// resolution of 0 or less for doubles raises `Poco::BugcheckException`.
    /// Values that are not finite, and integers whose rounding would leave
    /// the 64-bit range, are out of range.
    bool checkValue(double& value) const;
    bool checkValue(unsigned long& value) const;
    bool checkValue(long& value) const;

private:
    Poco::Dynamic::Var m_maximum;
    Poco::Dynamic::Var m_minimum;
    Poco::Dynamic::Var m_resolution;
};

/// The resources an object reference may point to, as classes of the form
/// "service.resource.element"; service and resource are compared without
/// regard to ASCII case, the element part is kept but not checked.
class ConstraintOneOf : public aConstraint {
public:
    struct ElementType {
        std::string service;
        std::string resource;
        std::string element;
    };

    ConstraintOneOf() : aConstraint(OneOf) {}

    /// Replaces the classes and parses them; a class that does not split
    /// into three parts at its dots raises `Poco::BugcheckException`
    /// "Invalid OneOf value" (the classes before it stay parsed).
    void setClasses(const std::vector<std::string>& classes);
    void setClasses(std::vector<std::string>&& classes);
    const std::vector<std::string>& getClasses() const { return m_classes; }
    std::vector<ElementType> getAllowedReferences() const { return m_allowed; }

    /// Whether the service and resource of a path name an allowed class
    /// (letter case aside; the element plays no part).
    bool checkUrlPath(const Nubo::Command::UrlPath& path) const;

private:
    void parseClasses();

    std::vector<std::string> m_classes;
    std::vector<ElementType> m_allowed;
};

}  // namespace DBData
}  // namespace Nubo
