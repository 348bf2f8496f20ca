/*
 * Checks attribute values against a numeric range with optional rounding to a resolution, and
 * checks object references against a list of allowed service and resource pairs.
 * ConstraintResolution keeps its minimum, maximum and resolution as dynamic values and converts
 * them to the type of each checked value. Each of its three checkValue overloads first rounds the
 * value in place, then tests the range and logs a debug line when the test fails. ConstraintOneOf
 * keeps the raw class texts and a lowercase parsed copy. Each setClasses call rebuilds that copy
 * before checkUrlPath reads it.
 */
#include "JSONDataCache/DBData/Constraint.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <sstream>

#include <Poco/Bugcheck.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include "JSONDataCache/DBData/DBLog.h"

namespace Nubo {
namespace DBData {

namespace {

template <class T>
void logOutOfRange(const T& value, const T& minimum, const T& maximum) {
    // Level 7 is the level of DB_LOG_DEBUG; testing it here skips building the text when debug
    // logging is off.
    if (!Logging::Log::IsLogLevelActive(7)) return;
    std::ostringstream text;
    text << "Value " << value << " not between " << minimum << " and " << maximum << ".";
    DB_LOG_DEBUG(text.str());
}

/// Rounds `value` to the nearest multiple of `resolution` (halves up).
/// False when the result does not fit into 64 bits.
bool roundUnsigned(unsigned long& value, unsigned long resolution) {
    // A resolution of 0 (none set) or 1 leaves the value as it is. With 10, value 24 gives rest 4
    // < 5 and becomes 20; value 25 gives rest 5 and becomes 30.
    if (resolution <= 1) return true;
    const unsigned long rest = value % resolution;
    const unsigned long down = value - rest;
    if (rest < (resolution >> 1)) {
        value = down;
        return true;
    }
    // Here down + resolution would pass ULONG_MAX, so the value is left unrounded and the caller
    // reports it as out of range.
    if (down > ULONG_MAX - resolution) return false;
    value = down + resolution;
    return true;
}

}  // namespace

// The default range spans every finite double.
ConstraintResolution::ConstraintResolution()
    : aConstraint(Resolution), m_maximum(DBL_MAX), m_minimum(-DBL_MAX) {}

bool ConstraintResolution::checkValue(double& value) const {
    const double minimum = m_minimum.convert<double>();
    const double maximum = m_maximum.convert<double>();
    if (!m_resolution.isEmpty()) {
        const double resolution = m_resolution.convert<double>();
        // A zero, negative or NaN resolution fails the bugcheck instead of being used as a
        // divisor.
        if (!(resolution > 0)) poco_bugcheck_msg("invalid resolution");
        const double factor = 1.0 / resolution;
        // Rounds through the reciprocal: with resolution 0.5 the factor is 2, and value 1.3
        // becomes round(2.6) / 2 = 1.5. std::round takes halves away from zero.
        value = std::round(value * factor) / factor;
    }
    // A NaN or an infinity is no number within any range.
    if (std::isfinite(value) && !(value < minimum) && !(value > maximum)) return true;
    logOutOfRange(value, minimum, maximum);
    return false;
}

bool ConstraintResolution::checkValue(unsigned long& value) const {
    const unsigned long minimum = m_minimum.convert<unsigned long>();
    const unsigned long maximum = m_maximum.convert<unsigned long>();
    const unsigned long resolution = m_resolution.isEmpty() ? 0 : m_resolution.convert<unsigned long>();
    if (roundUnsigned(value, resolution) && minimum <= value && value <= maximum) return true;
    logOutOfRange(value, minimum, maximum);
    return false;
}

bool ConstraintResolution::checkValue(long& value) const {
    const long minimum = m_minimum.convert<long>();
    const long maximum = m_maximum.convert<long>();
    const long resolution = m_resolution.isEmpty() ? 0 : m_resolution.convert<long>();
    bool fits = true;
    if (resolution > 1) {
        // Rounding works on the magnitude, so it is symmetric about zero;
        // the magnitude of LONG_MIN fits into an unsigned value.
        const bool negative = value < 0;
        // 0UL - x gives the magnitude in unsigned arithmetic. Example: -25 with resolution 10 has
        // magnitude 25, which rounds to 30 and gives -30.
        unsigned long magnitude =
            negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        // A negative result may reach LONG_MAX + 1 in magnitude, which is LONG_MIN; a positive
        // result may reach only LONG_MAX.
        const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1UL : LONG_MAX;
        fits = roundUnsigned(magnitude, static_cast<unsigned long>(resolution)) && magnitude <= limit;
        if (fits) {
            value = negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
        }
    }
    if (fits && minimum <= value && value <= maximum) return true;
    logOutOfRange(value, minimum, maximum);
    return false;
}

void ConstraintOneOf::setClasses(const std::vector<std::string>& classes) {
    m_classes = classes;
    parseClasses();
}

void ConstraintOneOf::setClasses(std::vector<std::string>&& classes) {
    m_classes = std::move(classes);
    // Empties the argument for certain, since a moved-from vector is only left in an unspecified
    // state.
    classes.clear();
    parseClasses();
}

// Each class text must have exactly three dot-separated parts; for example "Svc.Res.Attr" becomes
// svc, res and attr. Any other count fails a bugcheck.
void ConstraintOneOf::parseClasses() {
    m_allowed.clear();
    m_allowed.reserve(m_classes.size());
    for (const std::string& text : m_classes) {
        Poco::StringTokenizer parts(text, ".");
        if (parts.count() != 3) poco_bugcheck_msg("Invalid OneOf value");
        m_allowed.push_back({Poco::toLower(parts[0]), Poco::toLower(parts[1]), Poco::toLower(parts[2])});
    }
}

// Matches service and resource without regard to case and ignores the third part. An empty list
// allows nothing.
bool ConstraintOneOf::checkUrlPath(const Nubo::Command::UrlPath& path) const {
    const std::string lowerService = Poco::toLower(path.getService());
    const std::string lowerResource = Poco::toLower(path.getResource());
    for (const ElementType& allowed : m_allowed) {
        if (allowed.service == lowerService && allowed.resource == lowerResource) return true;
    }
    return false;
}

}  // namespace DBData
}  // namespace Nubo
