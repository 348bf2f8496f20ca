/*
 * Tests how RequestBase splits a URI into a UrlPath and typed criteria, stored as lists keyed per
 * kind in a render map and a search map. The QueryParsing cases count, per criterion class, what
 * extractCriteria finds, and whether the path is flagged valid. The cases show that a malformed or
 * duplicated parameter marks the request invalid while an already usable criterion of that kind is
 * kept. Further tests cover the default limit, the expansion accessors, re-initialisation from a
 * URI, and how copies and shareParsed share one parse.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nubo/Command/RequestBase.h"

namespace {

using namespace Nubo::Command;

// valid is the result of UrlPath::isValid. Each count is the number of criteria of one class found
// in the render map (fields through pagings) or the search map (freetexts, attributes).
struct QueryCase {
    std::string uri;
    bool valid;
    std::size_t fields;
    std::size_t sortings;
    std::size_t levelExpansions;
    std::size_t propertyExpansions;
    std::size_t pagings;
    std::size_t freetexts;
    std::size_t attributes;
};

class QueryParsing : public ::testing::TestWithParam<QueryCase> {};

template <class T, class B>
std::size_t countOf(const std::map<std::string, RequestBase::CriteriaList<B>>& map) {
    // found starts empty, so its size equals the number of T criteria, because extractCriteria
    // appends.
    std::vector<Poco::SharedPtr<T>> found;
    RequestBase::extractCriteria<T, B>(found, map);
    return found.size();
}

TEST_P(QueryParsing, StoresTheUsableCriteriaAndFlagsTheRest) {
    const QueryCase& c = GetParam();
    RequestBase request(c.uri);
    EXPECT_EQ(request.getUrlPath().isValid(), c.valid) << c.uri;
    EXPECT_EQ((countOf<FilterParameter, RenderCriterion>(request.getRenderCriteria())), c.fields) << c.uri;
    EXPECT_EQ((countOf<SortingParameter, RenderCriterion>(request.getRenderCriteria())), c.sortings) << c.uri;
    EXPECT_EQ((countOf<LevelExpansion, RenderCriterion>(request.getRenderCriteria())), c.levelExpansions) << c.uri;
    EXPECT_EQ((countOf<PropertyExpansion, RenderCriterion>(request.getRenderCriteria())), c.propertyExpansions)
        << c.uri;
    EXPECT_EQ((countOf<Paging, RenderCriterion>(request.getRenderCriteria())), c.pagings) << c.uri;
    EXPECT_EQ((countOf<AnyValueSearch, SearchCriterion>(request.getSearchCriteria())), c.freetexts) << c.uri;
    EXPECT_EQ((countOf<AttributeValueSearch, SearchCriterion>(request.getSearchCriteria())), c.attributes)
        << c.uri;
}

// Traces: a second $limit or $sortby invalidates the query but keeps the first criterion. An empty
// or non-numeric value keeps nothing. $q may repeat, and even "(" is accepted. "$Fields" with a
// capital F becomes an attribute search, so keywords are case sensitive. "%24limit" decodes to
// $limit. On "/Time/id" any query makes the path invalid.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryParsing,
    ::testing::Values(QueryCase{"/Time/times", true, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/id?x=1", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$limit=5&$limit=7", false, 0, 0, 0, 0, 1, 0, 0},
                      QueryCase{"/Time/times?$offset=", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$offset=&$limit=5", false, 0, 0, 0, 0, 1, 0, 0},
                      QueryCase{"/Time/times?$limit", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$limit=abc", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$fields=a&$fields=b", true, 2, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$fields=a,,b", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$sortby=x&$sortby=y", false, 0, 1, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$sortby=", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$expand=2", true, 0, 0, 1, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$expand=name,uri", true, 0, 0, 0, 1, 0, 0, 0},
                      QueryCase{"/Time/times?$expand=1&$expand=name", false, 0, 0, 1, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$expand=-1", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$expand=", false, 0, 0, 0, 0, 0, 0, 0},
                      QueryCase{"/Time/times?$q=abc&$q=def", true, 0, 0, 0, 0, 0, 2, 0},
                      QueryCase{"/Time/times?$q=(", true, 0, 0, 0, 0, 0, 1, 0},
                      QueryCase{"/Time/times?color=red&$Fields=x", true, 0, 0, 0, 0, 0, 0, 2},
                      QueryCase{"/Time/times?%24limit=5", true, 0, 0, 0, 0, 1, 0, 0},
                      QueryCase{"/Time/times?$offset=3&$sortby=-a&$fields=a&$q=x&a=b", true, 1, 1, 0, 0, 1, 1,
                                1}));

TEST(RequestBase, KeywordPathWithoutQueryStaysValid) {
    RequestBase request(std::string("/Time/id"));
    // Without a query, the keyword path stays valid and holds no criteria at all.
    EXPECT_EQ(request.getUrlPath().getCharacteristic(), UrlPath::SERVICE_ID);
    EXPECT_FALSE(request.hasAnyCriteria());
}

TEST(RequestBase, OffsetAloneGivesTheDefaultLimit) {
    RequestBase request(std::string("/Time/times?$offset=3"));
    Poco::SharedPtr<Paging> paging = request.getFirstCriterion<Paging>();
    ASSERT_FALSE(paging.isNull());
    EXPECT_EQ(paging->getNumberOffset(), 3);
    // With only an offset, the paging criterion takes limit 25.
    EXPECT_EQ(paging->getLimit(), 25);
}

TEST(RequestBase, DuplicateLimitKeepsTheFirst) {
    RequestBase request(std::string("/Time/times?$limit=5&$limit=7"));
    EXPECT_EQ(request.getFirstCriterion<Paging>()->getLimit(), 5);
}

TEST(RequestBase, ExpansionAccessors) {
    RequestBase level(std::string("/Time/times?$expand=2"));
    EXPECT_EQ(level.getExpansionLevel(), 2u);
    EXPECT_TRUE(level.hasExpandCriteria());
    std::vector<std::string> names{"kept"};
    // With a level expansion, getExpansionProperties returns false and leaves names as they were.
    EXPECT_FALSE(level.getExpansionProperties(names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});

    RequestBase properties(std::string("/Time/times?$expand=owner%20,%20tags"));
    EXPECT_EQ(properties.getExpansionLevel(), 0u);
    EXPECT_TRUE(properties.getExpansionProperties(names));
    // The spaces around the names are trimmed, "kept" is replaced rather than kept, and the level
    // reads 0.
    EXPECT_EQ(names, (std::vector<std::string>{"owner", "tags"}));
}

TEST(RequestBase, InitializeFromTheSameUriKeepsTheCriteria) {
    RequestBase request(std::string("/Time/times?$q=a"));
    std::vector<Poco::SharedPtr<AnyValueSearch>> before;
    RequestBase::extractCriteria<AnyValueSearch, SearchCriterion>(before, request.getSearchCriteria());
    request.initializeFromUri(Poco::URI("/Time/times?$q=a"));
    std::vector<Poco::SharedPtr<AnyValueSearch>> after;
    RequestBase::extractCriteria<AnyValueSearch, SearchCriterion>(after, request.getSearchCriteria());
    ASSERT_EQ(after.size(), 1u);
    // Re-initialising from an equal URI keeps the very same criterion object. A different URI then
    // replaces the path and all criteria.
    EXPECT_EQ(before.front().get(), after.front().get());

    request.initializeFromUri(Poco::URI("/Other/res?$limit=3"));
    EXPECT_EQ(request.getUrlPath().getService(), "Other");
    EXPECT_FALSE(request.hasSearchCriteria());
    EXPECT_TRUE(request.hasPagingCriteria());
}

TEST(RequestBase, ExtractionAppendsAndGetCriteriaPointsAtTheStoredList) {
    RequestBase request(std::string("/Time/times?$fields=a&$fields=b"));
    std::vector<Poco::SharedPtr<FilterParameter>> found;
    RequestBase::extractCriteria<FilterParameter, RenderCriterion>(found, request.getRenderCriteria());
    RequestBase::extractCriteria<FilterParameter, RenderCriterion>(found, request.getRenderCriteria());
    // Each call appends, so two extractions of the two field criteria give 4.
    EXPECT_EQ(found.size(), 4u);
    std::vector<Poco::SharedPtr<Paging>> pagings(1);
    RequestBase::extractCriteria<Paging, RenderCriterion>(pagings, request.getRenderCriteria());
    // The pre-sized vector keeps its one null entry, since no Paging is stored.
    EXPECT_EQ(pagings.size(), 1u);
    const RequestBase::CriteriaList<RenderCriterion>* stored = nullptr;
    EXPECT_TRUE((RequestBase::getCriteria<FilterParameter, RenderCriterion>(stored, request.getRenderCriteria())));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 2u);
    const RequestBase::CriteriaList<RenderCriterion>* untouched = nullptr;
    // getCriteria returns false for an absent kind and leaves the pointer untouched, here still
    // null.
    EXPECT_FALSE((RequestBase::getCriteria<Paging, RenderCriterion>(untouched, request.getRenderCriteria())));
    EXPECT_EQ(untouched, nullptr);
}

TEST(RequestBase, CopiesShareTheCriteria) {
    RequestBase request(std::string("/Time/times?$sortby=a"));
    RequestBase copy(request);
    // A copy points to the same criterion objects rather than copying them.
    EXPECT_EQ(request.getFirstCriterion<SortingParameter>().get(), copy.getFirstCriterion<SortingParameter>().get());
}

TEST(RequestBase, EqualRequestsShareOneParseAndCopiesChangeAlone) {
    RequestBase first(std::string("/Time/times?$fields=a"));
    RequestBase same(std::string("/Time/times?$fields=a"));
    RequestBase fragment(std::string("/Time/times?$fields=a#f"));
    EXPECT_NE(&same.getUrlPath(), &first.getUrlPath());
    // shareParsed makes the equal request use first's UrlPath and criteria map, as the address
    // checks show. A URI that differs only by a fragment is refused.
    EXPECT_TRUE(same.shareParsed(first));
    EXPECT_EQ(&same.getUrlPath(), &first.getUrlPath());
    EXPECT_EQ(&same.getRenderCriteria(), &first.getRenderCriteria());
    EXPECT_FALSE(fragment.shareParsed(first));
    EXPECT_EQ(fragment.getUri().getFragment(), "f");

    // A copy parsed anew leaves the request it was copied from as it was.
    RequestBase copy(first);
    // Re-parsing the copy gives it its own state, so first and same still show the Time service
    // and the field criterion.
    copy.initializeFromUri(Poco::URI("/Other/res?$limit=3"));
    EXPECT_EQ(first.getUrlPath().getService(), "Time");
    EXPECT_TRUE(first.hasFieldsCriteria());
    EXPECT_FALSE(first.hasPagingCriteria());
    EXPECT_EQ(same.getUrlPath().getService(), "Time");
}

}  // namespace
