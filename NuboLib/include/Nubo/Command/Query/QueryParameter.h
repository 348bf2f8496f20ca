#pragma once
// The class tree of query criteria: a validity flag set once by each concrete
// criterion's constructor, and the two families under which requests keep them.

namespace Nubo {
namespace Command {

/// Root of every criterion. Criteria are built on the heap, held by
/// `Poco::SharedPtr` and never changed after construction, so they may be
/// shared between requests and read on several threads.
class QueryParameter {
public:
    virtual ~QueryParameter() = default;

    /// True when the query text the criterion was built from was usable.
    bool isValid() const { return m_valid; }

protected:
    explicit QueryParameter(bool valid = true) : m_valid(valid) {}
    void setValid(bool valid) { m_valid = valid; }

private:
    bool m_valid;
};

/// Criteria that shape an answer: paging, field selection, sorting, expansion.
class RenderCriterion : public QueryParameter {
public:
    ~RenderCriterion() override = default;

protected:
    using QueryParameter::QueryParameter;
};

/// Criteria that select elements: free-text and attribute searches.
class SearchCriterion : public QueryParameter {
public:
    ~SearchCriterion() override = default;

protected:
    using QueryParameter::QueryParameter;
};

}  // namespace Command
}  // namespace Nubo
