#pragma once
// Field selection ("$fields"): which members an answer's elements carry, with
// optional paging of an array-valued member.

#include <map>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/Query/Paging.h"
#include "Nubo/Command/Query/QueryParameter.h"

namespace Nubo {
namespace Command {

/// One entry of a field selection: a member name and its optional paging.
class FilterField {
public:
    explicit FilterField(const std::string& name);
    FilterField(const std::string& name, const Poco::SharedPtr<Paging>& paging);

    const std::string& getName() const { return m_name; }
    Poco::SharedPtr<Paging> getPaging() const { return m_paging; }
    void getPaging(Poco::SharedPtr<Paging>& out) const { out = m_paging; }

private:
    std::string m_name;
    Poco::SharedPtr<Paging> m_paging;
};

/// The criterion of one "$fields" value: a comma-separated list of names,
/// each optionally followed by "($offset:O,$limit:L)". "id", "name" and "uri"
/// are always selected and never paged.
class FilterParameter : public RenderCriterion {
public:
    explicit FilterParameter(const std::string& text);
    ~FilterParameter() override = default;

    const std::vector<FilterField>& getFields() const { return m_fields; }

    /// Removes unselected members and pages selected arrays, in place.
    void applyFilter(Poco::JSON::Object& object) const;
    /// Filters every object element of the array in place.
    void applyFilter(Poco::JSON::Array& array) const;
    /// Fills `out` with the selected members of `in`; `in` stays unchanged
    /// (paged arrays are copies).
    void applyFilter(const Poco::JSON::Object& in, Poco::JSON::Object& out) const;

    /// Replaces `fields` by the entries of `text`; false on a grammar error
    /// (entries before it stay).
    static bool parseParameter(const std::string& text, std::vector<FilterField>& fields);
    /// Splits "($offset:O,$limit:L)" into O and L.
    static bool getPagingParts(const std::string& part, std::string& offset, std::string& limit);
    /// True for an empty text, or after removing one leading ','.
    static bool removeLeadingComma(std::string& text);

private:
    /// The selected array member's paging, or null.
    const Paging* pagingOf(const std::string& name, bool& selected) const;

    std::vector<FilterField> m_fields;
    std::map<std::string, Poco::SharedPtr<Paging>> m_selection;
};

}  // namespace Command
}  // namespace Nubo
