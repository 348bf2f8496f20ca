// Whether a change concerns a subscription: the level table and the
// criteria checks.

#include <gtest/gtest.h>

#include "SubscriptionHandling/SubscriptionMatching.h"
#include "SubscriptionHandling/SubscriptionRequest.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::SubscriptionRequest;

const std::string UUID = "1e4c6a80-0000-1000-8000-00aabbccddee";
const std::string SERVICE = "/S/";
const std::string RESOURCE = "/S/R/";
const std::string ELEMENT = "/S/R/" + UUID;

struct LevelCase {
    HttpRequest::RequestType type;
    std::string changed;
    std::string subscribed;
    bool changeHasFields;
    int expected;
};

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, KindOfChangeAndLevels) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(Nubo::Service::canSubscriptionMatch(c.type, UrlPath(c.changed), UrlPath(c.subscribed), c.changeHasFields),
              c.expected)
        << c.type << " " << c.changed << " on " << c.subscribed;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelTable,
    ::testing::Values(
        LevelCase{HttpRequest::PUT, SERVICE, "/", false, 0}, LevelCase{HttpRequest::PUT, ELEMENT, RESOURCE, false, 0},
        LevelCase{HttpRequest::PUT, RESOURCE, SERVICE, false, 1}, LevelCase{HttpRequest::PUT, ELEMENT, ELEMENT, false, 1},
        LevelCase{HttpRequest::DELETE, SERVICE, "/", true, 0}, LevelCase{HttpRequest::DELETE, ELEMENT, RESOURCE, true, 1},
        LevelCase{HttpRequest::DELETE, ELEMENT, RESOURCE, false, 0},
        LevelCase{HttpRequest::DELETE, RESOURCE, SERVICE, false, 1},
        LevelCase{HttpRequest::DELETE, ELEMENT, ELEMENT, true, 2}, LevelCase{HttpRequest::DELETE, ELEMENT, ELEMENT, false, 0},
        LevelCase{HttpRequest::DELETE, RESOURCE, RESOURCE, false, 1}, LevelCase{HttpRequest::DELETE, ELEMENT, SERVICE, false, 1},
        LevelCase{HttpRequest::POST, SERVICE, SERVICE, false, 0}, LevelCase{HttpRequest::POST, RESOURCE, RESOURCE, false, 0},
        LevelCase{HttpRequest::POST, ELEMENT, ELEMENT, false, 2}, LevelCase{HttpRequest::POST, "/", "/", false, 1},
        LevelCase{HttpRequest::POST, ELEMENT, RESOURCE, false, 2}, LevelCase{HttpRequest::POST, RESOURCE, SERVICE, false, 1},
        LevelCase{HttpRequest::POST, ELEMENT, SERVICE, false, 1}, LevelCase{HttpRequest::GET, ELEMENT, ELEMENT, false, 1},
        LevelCase{HttpRequest::HEAD, RESOURCE, RESOURCE, false, 1}, LevelCase{HttpRequest::UNKNOWN, ELEMENT, RESOURCE, false, 1}));

SubscriptionRequest subscription(const std::string& event) {
    return SubscriptionRequest(subscribeFrame(event), Poco::Net::SocketAddress("[::1]:1"),
                               Poco::Net::SocketAddress("[::1]:2"));
}

struct CriteriaCase {
    const char* name;
    HttpRequest::RequestType type;
    std::string subscribed;
    const char* data;  // null: no payload
    bool expected;
};

class CriteriaTable : public ::testing::TestWithParam<CriteriaCase> {
protected:
    testing_support::ScopedCapture capture;
};

TEST_P(CriteriaTable, FieldsAndSearches) {
    const CriteriaCase& c = GetParam();
    SubscriptionRequest s = subscription(c.subscribed);
    Poco::JSON::Object::Ptr data = c.data != nullptr ? parseObject(c.data) : Poco::JSON::Object::Ptr();
    EXPECT_EQ(Nubo::Service::subscriptionApplies(c.type, RequestBase(UrlPath(ELEMENT)), data.get(), &s), c.expected)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CriteriaTable,
    ::testing::Values(
        CriteriaCase{"fields named in update", HttpRequest::POST, RESOURCE + "?$fields=name", R"({"name":"x"})", true},
        CriteriaCase{"fields not in update", HttpRequest::POST, RESOURCE + "?$fields=date", R"({"name":"x"})", false},
        CriteriaCase{"fields without payload", HttpRequest::POST, RESOURCE + "?$fields=date", nullptr, true},
        CriteriaCase{"attribute search on a resource", HttpRequest::POST, RESOURCE + "?name=x", R"({"name":"y"})", true},
        CriteriaCase{"attribute search on the element", HttpRequest::POST, ELEMENT + "?name=x", R"({"name":"y"})",
                     false},
        CriteriaCase{"attribute search matching", HttpRequest::POST, ELEMENT + "?name=x", R"({"name":"x"})", true},
        CriteriaCase{"free text not found", HttpRequest::POST, ELEMENT + "?$q=abc", R"({"name":"xyz"})", false},
        CriteriaCase{"no criteria", HttpRequest::POST, ELEMENT, R"({"name":"x"})", true},
        CriteriaCase{"deleted element concerns its resource", HttpRequest::DELETE, RESOURCE + "?$fields=date",
                     R"({"id":"1"})", true},
        CriteriaCase{"get never", HttpRequest::GET, ELEMENT, R"({"name":"x"})", false}));

TEST(SubscriptionApplies, TracesTheVerdictAndRefusesNoSubscription) {
    testing_support::ScopedCapture capture;
    SubscriptionRequest s = subscription(ELEMENT);
    EXPECT_TRUE(Nubo::Service::subscriptionApplies(HttpRequest::POST, RequestBase(UrlPath(ELEMENT)), nullptr, &s));
    EXPECT_EQ(capture->count("subscriptionApplies:true (no criteria)"), 1u);
    EXPECT_FALSE(Nubo::Service::subscriptionApplies(HttpRequest::POST, RequestBase(UrlPath(ELEMENT)), nullptr, nullptr));
    EXPECT_EQ(capture->count("failed because subscription is invalid"), 1u);
}

TEST(SubscriptionApplies, DeletedFieldsMustOverlap) {
    testing_support::ScopedCapture capture;
    SubscriptionRequest s = subscription(ELEMENT + "?$fields=a,b");
    const RequestBase overlapping(UrlPath(ELEMENT + "?$fields=b"));
    const RequestBase disjoint(UrlPath(ELEMENT + "?$fields=c"));
    EXPECT_TRUE(Nubo::Service::compareFields(overlapping, s));
    EXPECT_FALSE(Nubo::Service::compareFields(disjoint, s));
    EXPECT_FALSE(Nubo::Service::subscriptionApplies(HttpRequest::DELETE, disjoint, nullptr, &s));
    EXPECT_EQ(capture->count(":false (DELETEd no relevant fields)"), 1u);
}

}  // namespace
