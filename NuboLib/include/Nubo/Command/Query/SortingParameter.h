#pragma once
// Sorting ("$sortby"): the criterion, its entries, and the order it defines
// on JSON objects.

#include <algorithm>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include "Nubo/Command/Query/QueryParameter.h"
#include "Nubo/Util/AbstractQuery.h"

namespace Nubo {
namespace Command {

/// One entry of "$sortby": a member name, "-" in front for descending.
class OrderedField {
public:
    enum Order { ASCENDING = 0, DESCENDING = 1 };

    explicit OrderedField(const std::string& entry);

    const std::string& getName() const { return m_name; }
    bool isOrderDescending() const { return m_order == DESCENDING; }
    int getOrder() const { return m_order; }

private:
    std::string m_name;
    int m_order;
};

/// The criterion of one "$sortby" value; always valid.
class SortingParameter : public RenderCriterion {
public:
    explicit SortingParameter(const std::string& text);
    explicit SortingParameter(const OrderedField& entry);
    ~SortingParameter() override = default;

    /// One ascending entry named " ": every object of the system compares
    /// equal under it.
    static SortingParameter defaultOrder();

    const std::vector<OrderedField>& getFields() const { return m_fields; }

private:
    std::vector<OrderedField> m_fields;
};

/// Three-way results of the comparisons below.
enum CompareResult { COMPARE_BEFORE = 0, COMPARE_EQUAL = 1, COMPARE_AFTER = 2 };

/// Compares two JSON values. The order is a strict weak order over every kind
/// of value, so it may be handed to `std::sort`: JSON null and empty values
/// first, then numbers (by value; NaN after every other number), then other
/// scalars by their text, then arrays (by length, then element by element),
/// then objects (by the text of their "id"). Values nested more than two
/// levels deep compare equal.
int compareValues(const Poco::Dynamic::Var& x, const Poco::Dynamic::Var& y, int depth);

/// Compares the member `name` of two objects; an object without it goes
/// first.
int compareField(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b, const std::string& name);

/// The member one sort field reads in one object, taken apart once: sorting
/// many objects by their keys compares without converting values again.
/// `compare` answers as `compareField` on two objects that hold (or lack)
/// the members the keys were made from.
class SortKey {
public:
    /// The object lacks the member.
    SortKey() = default;
    /// The object's member holds `value`.
    explicit SortKey(const Poco::Dynamic::Var& value);

    int compare(const SortKey& other) const;

private:
    bool m_present = false;
    int m_kind = 0;
    long double m_number = 0;
    /// The text of a scalar, or the "id" text of an object.
    std::string m_text;
    /// Kept for arrays, which compare element by element.
    Poco::Dynamic::Var m_value;
};

/// "a goes before b" under a sorting criterion.
class JsonObjectCompare {
public:
    explicit JsonObjectCompare(const SortingParameter& sorting) : m_sorting(sorting) {}
    bool operator()(const Poco::JSON::Object::Ptr& a, const Poco::JSON::Object::Ptr& b) const;

private:
    SortingParameter m_sorting;
};

/// Returns a sorted copy of its input (unstable sort).
template <class Container, class Compare, class Element>
class SortingFilter : public Nubo::Util::AbstractFilter<Container> {
public:
    explicit SortingFilter(const Compare& compare) : m_compare(compare) {}

    Container query(const Container& input) const override {
        Container sorted(input);
        sortInPlace(sorted);
        return sorted;
    }
    void sortInPlace(Container& container) const { std::sort(container.begin(), container.end(), m_compare); }

private:
    Compare m_compare;
};

}  // namespace Command
}  // namespace Nubo
