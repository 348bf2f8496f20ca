/*
 * Parses a "$fields" parameter into field names, each with an optional paging part. The result is
 * used to drop unselected members from JSON objects and to page the arrays of selected ones. The
 * selection always holds id, name and uri without paging, plus every parsed field. The filters
 * either change an object in place or build a filtered copy that leaves the input unchanged.
 */
#include "Nubo/Command/Query/FilterParameter.h"

#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include "Command/Query/FieldListScanner.h"
#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

namespace {
// A fixed pattern (no client text is ever compiled); built once.
const Poco::RegularExpression& pagingPattern() {
    // Anchored at both ends, so `split` succeeds only on a whole paging part, yielding the full
    // match plus the offset and limit groups.
    static const Poco::RegularExpression pattern("^\\(\\$offset:([0-9A-Fa-f-]+),\\$limit:([0-9-]+)\\)$", 0, true);
    return pattern;
}

const std::map<std::string, Poco::SharedPtr<Paging>>& defaultSelection() {
    static const std::map<std::string, Poco::SharedPtr<Paging>> selection{
        {Nubo::Data::XObjectBase::KEY_ID, nullptr},
        {Nubo::Data::XObjectBase::KEY_NAME, nullptr},
        {Nubo::Data::XObjectBase::KEY_URI, nullptr}};
    return selection;
}

/// A shared copy of the array a member holds, by value or shared; null for
/// other values.
Poco::JSON::Array::Ptr arrayCopyOf(const Poco::Dynamic::Var& value) {
    const Poco::JSON::Array* array = Nubo::Util::JSONTools::extractJsonArray(value);
    if (array == nullptr) return nullptr;
    // The copy lets a paged array in the output be cut without changing the input object.
    return new Poco::JSON::Array(*array);
}
}  // namespace

FilterField::FilterField(const std::string& name) : m_name(name) {}

FilterField::FilterField(const std::string& name, const Poco::SharedPtr<Paging>& paging)
    : m_name(name), m_paging(paging) {}

FilterParameter::FilterParameter(const std::string& text) {
    try {
        // The selection is built even when parsing fails, from the fields read before the failure.
        setValid(parseParameter(text, m_fields));
        m_selection = defaultSelection();
        // emplace keeps the first entry for a name, so a listed id, name or uri never gets paging,
        // and among duplicate fields the first one's paging wins.
        for (const auto& field : m_fields) m_selection.emplace(field.getName(), field.getPaging());
    } catch (const Poco::RegularExpressionException&) {
        setValid(false);
    }
}

bool FilterParameter::parseParameter(const std::string& text, std::vector<FilterField>& fields) {
    fields.clear();
    FieldListScanner scanner(text);
    FieldListEntry entry;
    std::size_t position = 0;
    while (scanner.find(position, entry)) {
        if (!entry.paged) {
            fields.emplace_back(std::string(entry.name));
        } else {
            Poco::SharedPtr<Paging> paging(new Paging(std::string(entry.offset), std::string(entry.limit)));
            // An invalid offset or limit rejects the whole list; fields already read stay in
            // `fields`.
            if (!paging->isValid()) return false;
            fields.emplace_back(std::string(entry.name), paging);
        }
        // The list goes on as many characters after the search's position as
        // the entry is long, not after the entry: a text that starts with
        // separators meets its first entry more than once (",,a,b" gives a,
        // a and b). Clients see these outcomes, so they stay.
        position += entry.length;
        if (position == text.size()) return true;
        // After an entry only a comma or the end may follow; a paging part that did not match
        // leaves a "(" here and fails. A trailing comma ends with true, since the next search
        // finds nothing.
        if (text[position] != ',') return false;
        ++position;
    }
    return true;
}

bool FilterParameter::getPagingParts(const std::string& part, std::string& offset, std::string& limit) {
    std::vector<std::string> groups;
    // 3 counts the whole match and the two groups; any other count means the text is no paging
    // part.
    if (pagingPattern().split(part, 0, groups, 0) != 3) return false;
    offset = groups[1];
    limit = groups[2];
    return true;
}

bool FilterParameter::removeLeadingComma(std::string& text) {
    // An empty text succeeds unchanged; any other text not starting with a comma fails unchanged.
    if (text.empty()) return true;
    if (text[0] != ',') return false;
    text.erase(0, 1);
    return true;
}

const Paging* FilterParameter::pagingOf(const std::string& name, bool& selected) const {
    auto it = m_selection.find(name);
    selected = it != m_selection.end();
    return selected ? it->second.get() : nullptr;
}

void FilterParameter::applyFilter(Poco::JSON::Object& object) const {
    std::vector<std::string> names;
    object.getNames(names);
    for (const auto& name : names) {
        bool selected = false;
        const Paging* paging = pagingOf(name, selected);
        if (!selected) {
            object.remove(name);
        } else if (paging != nullptr) {
            Poco::JSON::Array::Ptr array = object.getArray(name);
            // Only arrays held as shared pointers are paged in place; a paged member holding
            // anything else is kept as it is.
            if (!array.isNull()) paging->applyArrayPaging(*array);
        }
    }
}

void FilterParameter::applyFilter(Poco::JSON::Array& array) const {
    for (unsigned i = 0; i < array.size(); ++i) {
        Poco::JSON::Object::Ptr object = array.getObject(i);
        if (!object.isNull()) applyFilter(*object);
    }
}

void FilterParameter::applyFilter(const Poco::JSON::Object& in, Poco::JSON::Object& out) const {
    out.clear();
    for (const auto& member : in) {
        bool selected = false;
        const Paging* paging = pagingOf(member.first, selected);
        if (!selected) continue;
        // A selected member without paging, or with paging but no array, is copied as it is.
        Poco::JSON::Array::Ptr copy = paging != nullptr ? arrayCopyOf(member.second) : nullptr;
        if (!copy.isNull()) {
            paging->applyArrayPaging(*copy);
            out.set(member.first, copy);
        } else {
            out.set(member.first, member.second);
        }
    }
}

}  // namespace Command
}  // namespace Nubo
