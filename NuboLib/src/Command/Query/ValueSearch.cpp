/*
 * Matches query search values against JSON values and attribute value trees. AbstractValueSearch
 * splits the comma-separated query into trimmed, non-empty values. It tests text either by
 * equality or, once usePatterns has run, against WildcardPattern objects in which a run of '%'
 * stands for any text without a line feed. AnyValueSearch always uses patterns and descends
 * through objects and arrays looking for any matching scalar. AttributeValueSearch uses patterns
 * only when some value contains '%', matches objects through their id and compares floating-point
 * numbers numerically; every matchImpl overload gives up once depth reaches MAX_DEPTH.
 */
#include "Nubo/Command/Query/ValueSearch.h"

#include <cmath>
#include <limits>

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/StringTokenizer.h>

#include "Nubo/Command/UrlPath.h"
#include "Nubo/Data/AttributeValueBase.h"
#include "Nubo/Data/GenericObject.h"
#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

namespace {
const char WILDCARD = '%';
/// No wildcard spans it.
const char LINE_FEED = '\n';

/// The text of a scalar value; false for empty values and values without a
/// text form.
bool textOf(const Poco::Dynamic::Var& value, std::string& text) {
    if (value.isEmpty()) return false;
    try {
        text = value.convert<std::string>();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}
}  // namespace

// Splits at each run of '%', so "a%%b%" gives the pieces "a", "b" and "". A value without '%'
// gives one piece, which then matches only text equal to it.
WildcardPattern::WildcardPattern(const std::string& value) {
    std::string piece;
    bool inRun = false;
    for (char c : value) {
        if (c == WILDCARD) {
            if (!inRun) {
                m_pieces.push_back(piece);
                piece.clear();
            }
            inRun = true;
        } else {
            piece += c;
            inRun = false;
        }
    }
    m_pieces.push_back(piece);
}

bool WildcardPattern::matches(const std::string& text) const {
    // Empty text never matches, and one trailing line feed is tolerated, so "abc\n" is also tried
    // as "abc".
    if (text.empty()) return false;
    const std::string_view whole(text);
    if (matchesWhole(whole)) return true;
    return whole.size() > 1 && whole.back() == LINE_FEED && matchesWhole(whole.substr(0, whole.size() - 1));
}

bool WildcardPattern::matchesWhole(std::string_view text) const {
    if (m_pieces.size() == 1) return text == m_pieces[0];
    const std::string& first = m_pieces.front();
    const std::string& last = m_pieces.back();
    // Requires room for both ends without overlap: the pattern "ab%ba" rejects "aba" because 3 is
    // less than 4.
    if (text.size() < first.size() + last.size()) return false;
    if (text.compare(0, first.size(), first) != 0) return false;
    if (text.compare(text.size() - last.size(), last.size(), last) != 0) return false;
    // Each piece is taken where it first occurs: a gap that a later
    // occurrence would leave free of line feeds is free of them at the first
    // one too, so the pieces are still found in one pass.
    std::string_view::size_type position = first.size();
    const std::string_view::size_type end = text.size() - last.size();
    // Example: the pattern "a%c%e" on "abcde" checks prefix "a" and suffix "e". It finds "c" at 2
    // with gap "b", then checks the remaining gap "d" for line feeds.
    for (std::size_t i = 1; i + 1 < m_pieces.size(); ++i) {
        const std::string& piece = m_pieces[i];
        if (piece.empty()) continue;
        const std::string_view::size_type found = text.find(piece, position);
        if (found == std::string_view::npos || found + piece.size() > end) return false;
        if (text.substr(position, found - position).find(LINE_FEED) != std::string_view::npos) return false;
        position = found + piece.size();
    }
    return text.substr(position, end - position).find(LINE_FEED) == std::string_view::npos;
}

AbstractValueSearch::AbstractValueSearch(const std::string& queryValue)
    : m_queryValue(queryValue), m_searchValues(splitValues(queryValue)) {}

std::vector<std::string> AbstractValueSearch::splitValues(const std::string& text) {
    // Trims each value and drops empty ones: "x, y,,z" gives "x", "y" and "z".
    Poco::StringTokenizer tokens(text, ",", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

void AbstractValueSearch::usePatterns() {
    m_hasPattern = true;
    m_patterns.clear();
    for (const auto& value : m_searchValues) m_patterns.emplace_back(value);
}

// True when any search value matches; without patterns this is exact, case-sensitive string
// equality.
bool AbstractValueSearch::match(const std::string& text) const {
    if (m_hasPattern) {
        for (const auto& pattern : m_patterns) {
            if (pattern.matches(text)) return true;
        }
        return false;
    }
    for (const auto& value : m_searchValues) {
        if (value == text) return true;
    }
    return false;
}

AnyValueSearch::AnyValueSearch(const std::string& queryValue) : AbstractValueSearch(queryValue) { usePatterns(); }

bool AnyValueSearch::matchImpl(const Poco::Dynamic::Var& value, int depth) const {
    if (depth >= MAX_DEPTH) return false;
    const Poco::JSON::Object* object = nullptr;
    if (Nubo::Util::JSONTools::testJsonObject(value, &object)) {
        if (object == nullptr) return false;
        for (const auto& member : *object) {
            if (matchImpl(member.second, depth + 1)) return true;
        }
        return false;
    }
    const Poco::JSON::Array* array = nullptr;
    if (Nubo::Util::JSONTools::testJsonArray(value, &array)) {
        if (array == nullptr) return false;
        for (unsigned i = 0; i < array->size(); ++i) {
            const Poco::Dynamic::Var element = array->get(i);
            const bool isObject = Nubo::Util::JSONTools::testJsonObject(element, nullptr);
            // An object element is visited at the array's own depth, so a list of objects does not
            // use up an extra level before its members are searched.
            if (matchImpl(element, isObject ? depth : depth + 1)) return true;
        }
        return false;
    }
    std::string text;
    // Scalars compare by their text form; empty values and values without one never match.
    return textOf(value, text) && match(text);
}

bool AnyValueSearch::matchImpl(const Nubo::Data::AttributeValueBase& value, int depth) const {
    if (depth >= MAX_DEPTH) return false;
    if (value.isArray()) {
        const auto& array = static_cast<const Nubo::Data::AttributeValueArrayBase&>(value);
        for (const Nubo::Data::AttributeValueBase* element : array.getValueArray()) {
            if (element == nullptr) continue;
            // Object references inside an array keep the array's depth, just as object elements do
            // in the JSON overload.
            if (matchImpl(*element, element->isXObjReference() ? depth : depth + 1)) return true;
        }
        return false;
    }
    if (value.isXObjReference()) {
        const auto& reference = static_cast<const Nubo::Data::AttributeValueObjectBase&>(value);
        for (const auto& entry : reference.getObject().getAttributes()) {
            const Nubo::Data::AttributeValueBase* attributeValue =
                entry.second.isNull() ? nullptr : entry.second->getValueBase();
            // Searches each attribute of the referenced object one level deeper, skipping null
            // attribute entries.
            if (attributeValue != nullptr && matchImpl(*attributeValue, depth + 1)) return true;
        }
        return false;
    }
    return matchImpl(value.asGeneric(), depth);
}

AttributeValueSearch::AttributeValueSearch(const std::string& attributeName, const std::string& queryValue)
    : AbstractValueSearch(queryValue), m_attributeName(attributeName) {
    // One '%' in any value turns patterns on for all values. The others then become single-piece
    // patterns: they still need the whole text to equal them, apart from a trailing line feed.
    for (const auto& value : getSearchValues()) {
        if (value.find(WILDCARD) != std::string::npos) {
            usePatterns();
            break;
        }
    }
}

bool AttributeValueSearch::matchImpl(const Poco::Dynamic::Var& value, int depth) const {
    if (depth >= MAX_DEPTH) return false;
    const Poco::JSON::Object* object = nullptr;
    if (Nubo::Util::JSONTools::testJsonObject(value, &object)) {
        // An object matches only through its id text; objects without an id or with an empty one
        // never match.
        if (object == nullptr || !object->has(Nubo::Data::XObjectBase::KEY_ID)) return false;
        std::string id;
        return textOf(object->get(Nubo::Data::XObjectBase::KEY_ID), id) && !id.empty() && match(id);
    }
    const Poco::JSON::Array* array = nullptr;
    if (Nubo::Util::JSONTools::testJsonArray(value, &array)) {
        if (array == nullptr) return false;
        for (unsigned i = 0; i < array->size(); ++i) {
            if (matchImpl(array->get(i), depth + 1)) return true;
        }
        return false;
    }
    return matchPrimitive(value);
}

bool AttributeValueSearch::matchPrimitive(const Poco::Dynamic::Var& value) const {
    if (value.isEmpty()) return false;
    // Floating-point values compare numerically only while no pattern is in use; integers and
    // booleans fall through to text comparison.
    if (value.isNumeric() && !value.isInteger() && !value.isBoolean() && !hasPattern()) {
        const double number = value.convert<double>();
        for (const auto& searchValue : getSearchValues()) {
            double parsed = 0.0;
            // A search value that does not parse leaves the stored number itself as the
            // difference, so it hits only values within epsilon of zero. For example, 1.5 against
            // "1.5" gives difference 0 and matches.
            const double difference =
                Poco::NumberParser::tryParseFloat(searchValue, parsed, '.', ',') ? number - parsed : number;
            // The tolerance is the absolute machine epsilon of double, whatever the magnitude of
            // the numbers.
            if (std::fabs(difference) <= std::numeric_limits<double>::epsilon()) return true;
        }
        return false;
    }
    std::string text;
    return textOf(value, text) && match(text);
}

bool AttributeValueSearch::matchImpl(const Nubo::Data::AttributeValueBase& value, int depth) const {
    if (depth >= MAX_DEPTH) return false;
    if (value.isArray()) {
        const auto& array = static_cast<const Nubo::Data::AttributeValueArrayBase&>(value);
        for (const Nubo::Data::AttributeValueBase* element : array.getValueArray()) {
            if (element != nullptr && matchImpl(*element, depth + 1)) return true;
        }
        return false;
    }
    if (value.isXObjReference()) {
        const auto& reference = static_cast<const Nubo::Data::AttributeValueObjectBase&>(value);
        // A reference matches through the referenced object's id alone, never through its
        // attributes.
        return match(reference.getObject().getId().toString());
    }
    // Other values go through asGeneric to the same primitive test that JSON scalars use.
    return matchPrimitive(value.asGeneric());
}

}  // namespace Command
}  // namespace Nubo
