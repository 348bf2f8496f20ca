#pragma once
// Value search: free-text search ("$q") over all values of an object, and
// attribute search (any other query key) over one named member.
//
// Client text is never compiled as a regular expression: every character is
// matched literally, except that a run of '%' stands for any sequence of
// characters other than a line feed, and a text that ends in one line feed
// matches as it would without it. Matching is linear in the text for each
// pattern piece, so no query can cost more than a scan.

#include <string>
#include <string_view>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "Nubo/Command/Query/QueryParameter.h"

namespace Nubo {
namespace Data {
class AttributeValueBase;
}

namespace Command {

/// One search value as a wildcard pattern: the literal pieces between runs of
/// '%'. A pattern matches a non-empty text that begins with the first piece,
/// ends with the last and holds the others in order between them, with no
/// line feed in the text between two pieces. A text with one final line feed
/// also matches when the text before that line feed does (as "$" does in a
/// regular expression); the text of a lone line feed never matches.
class WildcardPattern {
public:
    explicit WildcardPattern(const std::string& value);
    bool matches(const std::string& text) const;

private:
    /// Whether the pieces cover all of `text`.
    bool matchesWhole(std::string_view text) const;

    std::vector<std::string> m_pieces;
};

/// The common part of both searches; always valid and immutable.
class AbstractValueSearch : public SearchCriterion {
public:
    ~AbstractValueSearch() override = default;

    /// The trimmed, non-empty comma-separated pieces of `text`, in order.
    static std::vector<std::string> splitValues(const std::string& text);

    /// With patterns: the text is not empty and one pattern matches it.
    /// Without: the text equals one search value.
    bool match(const std::string& text) const;
    bool match(const Poco::Dynamic::Var& value) const { return matchImpl(value, 0); }
    bool match(const Nubo::Data::AttributeValueBase& value) const { return matchImpl(value, 0); }

    const std::string& getQueryValue() const { return m_queryValue; }
    const std::vector<std::string>& getSearchValues() const { return m_searchValues; }
    /// True when the search values are matched as wildcard patterns.
    bool hasPattern() const { return m_hasPattern; }

protected:
    explicit AbstractValueSearch(const std::string& queryValue);
    /// Switches to pattern matching of the search values.
    void usePatterns();

    virtual bool matchImpl(const Poco::Dynamic::Var& value, int depth) const = 0;
    virtual bool matchImpl(const Nubo::Data::AttributeValueBase& value, int depth) const = 0;

    static const int MAX_DEPTH = 2;

private:
    std::string m_queryValue;
    std::vector<std::string> m_searchValues;
    bool m_hasPattern = false;
    std::vector<WildcardPattern> m_patterns;
};

/// "$q": a value matches when its text, or a value nested one level down in
/// it, matches one search value pattern. JSON null never matches.
class AnyValueSearch : public AbstractValueSearch {
public:
    explicit AnyValueSearch(const std::string& queryValue);

protected:
    bool matchImpl(const Poco::Dynamic::Var& value, int depth) const override;
    bool matchImpl(const Nubo::Data::AttributeValueBase& value, int depth) const override;
};

/// Any other key: the member named by the key must match. Objects match by
/// their "id"; floating-point values without a wildcard compare as numbers.
class AttributeValueSearch : public AbstractValueSearch {
public:
    AttributeValueSearch(const std::string& attributeName, const std::string& queryValue);

    const std::string& getAttributeName() const { return m_attributeName; }
    bool matchPrimitive(const Poco::Dynamic::Var& value) const;

protected:
    bool matchImpl(const Poco::Dynamic::Var& value, int depth) const override;
    bool matchImpl(const Nubo::Data::AttributeValueBase& value, int depth) const override;

private:
    std::string m_attributeName;
};

}  // namespace Command
}  // namespace Nubo
