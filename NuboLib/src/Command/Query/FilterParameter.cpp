#include "Nubo/Command/Query/FilterParameter.h"

#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include "Nubo/Data/XObjectBase.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Command {

namespace {
// Fixed patterns (no client text is ever compiled); built once.
const Poco::RegularExpression& fieldPattern() {
    static const Poco::RegularExpression pattern(
        "([^,\\(]+(\\(\\$offset:[0-9A-Fa-f-]+,\\$limit:[0-9-]+\\))?)", 0, true);
    return pattern;
}

const Poco::RegularExpression& pagingPattern() {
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
    return new Poco::JSON::Array(*array);
}
}  // namespace

FilterField::FilterField(const std::string& name) : m_name(name) {}

FilterField::FilterField(const std::string& name, const Poco::SharedPtr<Paging>& paging)
    : m_name(name), m_paging(paging) {}

FilterParameter::FilterParameter(const std::string& text) {
    try {
        setValid(parseParameter(text, m_fields));
        m_selection = defaultSelection();
        for (const auto& field : m_fields) m_selection.emplace(field.getName(), field.getPaging());
    } catch (const Poco::RegularExpressionException&) {
        setValid(false);
    }
}

bool FilterParameter::parseParameter(const std::string& text, std::vector<FilterField>& fields) {
    fields.clear();
    std::string rest = text;
    while (true) {
        std::vector<std::string> groups;
        const int count = fieldPattern().split(rest, 0, groups, 0);
        if (count == 0) return true;
        if (count == 2) {
            fields.emplace_back(groups[1]);
        } else if (count == 3) {
            std::string offset;
            std::string limit;
            if (!getPagingParts(groups[2], offset, limit)) return false;
            Poco::SharedPtr<Paging> paging(new Paging(offset, limit));
            if (!paging->isValid()) return false;
            fields.emplace_back(groups[1].substr(0, groups[1].find('(')), paging);
        } else {
            return false;
        }
        rest.erase(0, groups[1].size());
        if (rest.empty()) return true;
        if (!removeLeadingComma(rest)) return false;
    }
}

bool FilterParameter::getPagingParts(const std::string& part, std::string& offset, std::string& limit) {
    std::vector<std::string> groups;
    if (pagingPattern().split(part, 0, groups, 0) != 3) return false;
    offset = groups[1];
    limit = groups[2];
    return true;
}

bool FilterParameter::removeLeadingComma(std::string& text) {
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
