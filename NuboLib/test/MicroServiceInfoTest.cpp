/*
 * Tests MicroServiceInfo, a service description stored as named attributes, through each way in
 * and out. These are the full constructor, JSON written by toJSON and read back by fromJSON or the
 * static FromJson, copying from a ServiceBase view, id updates, setters, and the cached
 * self-description text. Reading is tested case by case. Mistyped members that can be converted
 * are accepted. Members that cannot be converted make fromJSON throw and make FromJson return null
 * after logging. A ScopedCapture collects log output so tests can count messages, and failureOf
 * turns a thrown Poco exception into text so failures compare as strings.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "Nubo/MicroServiceInfo.h"
#include "TestObjects.h"

namespace {

using Nubo::MicroServiceInfo;
using nubo_test::jsonOf;
using nubo_test::uuid;
using testing_support::ScopedCapture;

// Parses text that must be a JSON object; every entry built in these tests is one.
Poco::JSON::Object::Ptr parse(const std::string& text) {
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

// The text getIdString gives for uuid(1), as the first test checks; it is reused to build id and
// uri members.
const std::string kId = "6ba7b810-9dad-11d1-80b4-000000000001";

// Builds an entry with name, description and port, then appends any extra members after a comma.
// With empty members no comma is added, so entry("") is still valid JSON.
std::string entry(const std::string& members) {
    return R"({"name":"Time","description":"clock","port":29711)" + (members.empty() ? "" : "," + members) + "}";
}

// Returns the displayText of the Poco exception the action throws, or "no exception". Exceptions
// of other types are not caught here and fail the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Poco::Exception& e) {
        return e.displayText();
    }
    return "no exception";
}

// The uri is "/" followed by the same id, because a uri naming a different uuid is refused by the
// constructor. All three lists are set, so every member appears in the JSON.
MicroServiceInfo fullInfo() {
    MicroServiceInfo info(uuid(1), Poco::URI("/" + uuid(1).toString()), "Time", 29711, "clock");
    info.setPrivileges(MicroServiceInfo::StringArray(std::vector<std::string>{"read", "write"}));
    info.setServiceCategories(MicroServiceInfo::StringArray(std::vector<std::string>{"vehicle"}));
    info.setVersions(MicroServiceInfo::StringArray(std::vector<std::string>{"1.0", "1.1"}));
    return info;
}

// Eight attributes are stored even though the lists and resources are empty. id() is -1 for an
// object built without a numeric id. An empty URI is accepted, but a URI whose last segment names
// another uuid throws DataException.
TEST(MicroServiceInfoTest, FullConstructorSetsEveryAttribute) {
    const MicroServiceInfo info(uuid(1), Poco::URI(), "Time", 29711, "clock");
    EXPECT_EQ(info.size(), 8u);
    EXPECT_EQ(info.id(), -1);
    EXPECT_EQ(info.getName(), "Time");
    EXPECT_EQ(info.getPort(), 29711u);
    EXPECT_EQ(info.getDescription(), "clock");
    EXPECT_EQ(info.getIdString(), kId);
    EXPECT_EQ(info.getUriString(), "");
    EXPECT_TRUE(info.getPrivileges().empty());
    EXPECT_TRUE(info.getVersions().empty());
    EXPECT_EQ(info.getAllPorts(), std::vector<std::uint32_t>{29711u});
    EXPECT_TRUE(info.getResources().empty());
    EXPECT_THROW(MicroServiceInfo(uuid(1), Poco::URI("/" + uuid(2).toString()), "T", 1, ""), Poco::DataException);
}

TEST(MicroServiceInfoTest, JsonFormRoundTrips) {
    const MicroServiceInfo info = fullInfo();
    // toJSON(0) writes members in alphabetical order with the lists as arrays. Reading that text
    // back and writing it again must give the same string, so no member is lost or reordered on
    // the way.
    const std::string json = jsonOf(info.toJSON(0));
    EXPECT_EQ(json, R"({"description":"clock","id":")" + kId + R"(","name":"Time","port":29711,)" +
                        R"("privileges":["read","write"],"serviceCategories":["vehicle"],"uri":"/)" + kId +
                        R"(","versions":["1.0","1.1"]})");
    const std::unique_ptr<MicroServiceInfo> back = MicroServiceInfo::FromJson(parse(json));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jsonOf(back->toJSON(0)), json);
}

// Table-driven FromJson cases; SCOPED_TRACE labels each failure with the case name.
TEST(MicroServiceInfoTest, RegistryEntries) {
    struct Case {
        const char* what;
        std::string json;
        std::function<void(const MicroServiceInfo&)> check;
    };
    const std::vector<Case> cases = {
        {"no id", entry(""),
         [](const MicroServiceInfo& info) {
             // Without an id no uri is derived either, and asking for the id text throws instead
             // of returning empty.
             EXPECT_FALSE(info.hasValue("id"));
             EXPECT_FALSE(info.hasValue("uri"));
             EXPECT_EQ(failureOf([&] { info.getIdString(); }), "Invalid access: Attribute id is not set");
         }},
        {"id and uri", entry(R"("id":")" + kId + R"(","uri":"/)" + kId + "\""),
         [](const MicroServiceInfo& info) {
             EXPECT_EQ(info.getIdString(), kId);
             EXPECT_EQ(info.getUriString(), "/" + kId);
         }},
        {"no lists", entry(""),
         [](const MicroServiceInfo& info) {
             // A missing versions list reads as empty, whereas missing privileges and
             // serviceCategories throw on access.
             EXPECT_TRUE(info.getVersions().empty());
             EXPECT_EQ(failureOf([&] { info.getPrivileges(); }), "Invalid access: attribute privileges is not set");
             EXPECT_EQ(failureOf([&] { info.getServiceCategories(); }),
                       "Invalid access: attribute serviceCategories is not set");
         }},
        {"empty lists are lists", entry(R"("privileges":[],"serviceCategories":[])"),
         [](const MicroServiceInfo& info) {
             EXPECT_TRUE(info.getPrivileges().empty());
             EXPECT_TRUE(info.getServiceCategories().empty());
             // An info with empty lists can be copied through its ServiceBase view without
             // throwing.
             EXPECT_NO_THROW(MicroServiceInfo(static_cast<const Nubo::Data::ServiceBase&>(info)));
         }},
        {"lists of other JSON types are ignored", entry(R"("privileges":"all","serviceCategories":{})"),
         [](const MicroServiceInfo& info) {
             // A list member that is a string or an object rather than an array is dropped without
             // failing the read.
             EXPECT_FALSE(info.hasValue("privileges"));
             EXPECT_FALSE(info.hasValue("serviceCategories"));
         }},
        {"list starting with a number", entry(R"("versions":[1,"2"],"privileges":[null])"),
         [](const MicroServiceInfo& info) {
             // An array whose first element is a number or null is read as an empty list, and the
             // string after it is dropped too.
             EXPECT_TRUE(info.getVersions().empty());
             EXPECT_TRUE(info.getPrivileges().empty());
         }},
        {"later elements as their texts", entry(R"("versions":["1",2,true,2.5])"),
         [](const MicroServiceInfo& info) {
             // Once the first element is a string, later numbers, booleans and decimals are kept
             // as their texts.
             EXPECT_EQ(info.getVersions(), (std::vector<std::string>{"1", "2", "true", "2.5"}));
         }},
        {"port as text", R"({"name":"T","description":"d","port":"8080"})",
         [](const MicroServiceInfo& info) { EXPECT_EQ(info.getPort(), 8080u); }},
        {"name and description as texts of other types", R"({"name":12,"description":false,"port":1})",
         [](const MicroServiceInfo& info) {
             // Scalar name and description are converted to text rather than rejected, just as a
             // numeric port string becomes 8080.
             EXPECT_EQ(info.getName(), "12");
             EXPECT_EQ(info.getDescription(), "false");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<MicroServiceInfo> info = MicroServiceInfo::FromJson(parse(c.json));
        ASSERT_NE(info, nullptr);
        c.check(*info);
    }
}

// Each unreadable entry must make fromJSON throw with the expected message prefix, and must make
// FromJson return null. Only the prefix is compared, so any detail after the message may vary.
TEST(MicroServiceInfoTest, UnreadableEntriesAreLoggedAndGiveNull) {
    ScopedCapture capture(6);
    struct Case {
        std::string json;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {R"({"description":"d","port":1})", "Invalid access: Can not convert empty value."},
        {R"({"name":null,"description":"d","port":1})", "Invalid access: Can not convert empty value."},
        {R"({"name":"n","port":1})", "Invalid access: Can not convert empty value."},
        {R"({"name":"n","description":"d"})", "Invalid access: Can not convert empty value."},
        {R"({"name":"n","description":"d","port":-1})", "Out of range: Value too small."},
        {R"({"name":"n","description":"d","port":4294967296})", "Out of range: Value too large."},
        {R"({"name":"n","description":"d","port":"http"})", "Syntax error"},
        {R"({"name":"n","description":"d","port":1,"id":"nope"})", "Syntax error"},
        {R"({"name":"n","description":"d","port":1,"uri":"http://[bad"})", "Bad URI syntax"},
        {R"({"name":"n","description":"d","port":1,"versions":["a",null]})",
         "Invalid access: Can not convert empty value."},
    };
    for (const auto& c : cases) {
        // A fresh info for each case, so state left by an earlier failed read cannot affect the
        // next case.
        MicroServiceInfo info(-1);
        EXPECT_EQ(failureOf([&] { info.fromJSON(parse(c.json)); }).substr(0, c.failure.size()), c.failure) << c.json;
        EXPECT_EQ(MicroServiceInfo::FromJson(parse(c.json)), nullptr) << c.json;
    }
    // Exactly one message is logged per case even though each case is read twice. The exception
    // text follows the fixed prefix.
    EXPECT_EQ(capture->count("Error: Invalid JSON object for MicroServiceInfo - "), cases.size());
    // Both port bounds fail as range errors: -1 is below zero, and 4294967296 is one above the
    // largest 32-bit unsigned value.
    EXPECT_EQ(capture->count("Error: Invalid JSON object for MicroServiceInfo - Out of range"), 2u);

    // A null object gives null without any log line, as the unchanged count below shows. fromJSON
    // returns false for it instead of throwing.
    EXPECT_EQ(MicroServiceInfo::FromJson(Poco::JSON::Object::Ptr()), nullptr);
    EXPECT_EQ(capture->count("MicroServiceInfo"), cases.size());
    MicroServiceInfo info(-1);
    EXPECT_FALSE(info.fromJSON(Poco::JSON::Object::Ptr()));
}

// Members are stored one by one, so a failure at port keeps the name and description already read
// in this call. Port stays unset.
TEST(MicroServiceInfoTest, FailedReadKeepsWhatWasStoredBefore) {
    MicroServiceInfo info(-1);
    EXPECT_THROW(info.fromJSON(parse(R"({"name":"kept","description":"too","port":-1})")), Poco::RangeException);
    EXPECT_EQ(info.getName(), "kept");
    EXPECT_EQ(info.getDescription(), "too");
    EXPECT_FALSE(info.hasValue("port"));
}

// Building from a ServiceBase reference copies every attribute, giving identical JSON and lists.
TEST(MicroServiceInfoTest, SnapshotOfAService) {
    MicroServiceInfo source = fullInfo();
    const MicroServiceInfo snapshot(static_cast<const Nubo::Data::ServiceBase&>(source));
    EXPECT_EQ(jsonOf(snapshot.toJSON(0)), jsonOf(source.toJSON(0)));
    EXPECT_EQ(snapshot.getPrivileges(), (std::vector<std::string>{"read", "write"}));
    EXPECT_EQ(snapshot.getVersions(), (std::vector<std::string>{"1.0", "1.1"}));

    // With id and uri removed from the source, the snapshot simply lacks them and still succeeds.
    source.container().removeValue("id");
    source.container().removeValue("uri");
    const MicroServiceInfo withoutId(static_cast<const Nubo::Data::ServiceBase&>(source));
    EXPECT_FALSE(withoutId.hasValue("id"));
    EXPECT_FALSE(withoutId.hasValue("uri"));
    EXPECT_EQ(withoutId.getName(), "Time");
}

// updateServiceId replaces the id and rebuilds the uri as "/" plus the new id. The scheme, host
// and path of the old uri are dropped.
TEST(MicroServiceInfoTest, UpdateServiceIdSetsIdAndUri) {
    MicroServiceInfo info(uuid(1), Poco::URI("http://h/x/" + uuid(1).toString()), "Time", 1, "");
    info.updateServiceId(uuid(2));
    EXPECT_EQ(info.getId(), uuid(2));
    EXPECT_EQ(info.getUriString(), "/" + uuid(2).toString());
}

TEST(MicroServiceInfoTest, SettersAndListAccessors) {
    MicroServiceInfo info = fullInfo();
    // The port spans the full unsigned 32-bit range; it is kept as an integer attribute holding
    // 4294967295.
    info.setPort(0xFFFFFFFFu);
    EXPECT_EQ(info.getPort(), 0xFFFFFFFFu);
    EXPECT_EQ(info.container().getValue<Nubo::Data::AttributeValueInteger>("port").getValue(), 4294967295L);

    MicroServiceInfo::StringArray versions(std::vector<std::string>{"2"});
    // setVersions moves from its argument, leaving the caller's array empty.
    info.setVersions(std::move(versions));
    EXPECT_EQ(versions.size(), 0u);
    EXPECT_EQ(info.getVersionsAttribute().size(), 1u);
    // The attribute accessor returns a reference to the stored attribute, the same object on every
    // call.
    EXPECT_EQ(&info.getPrivilegesAttribute(), &info.getPrivilegesAttribute());

    info.container().removeValue("description");
    // A missing description reads as empty text, unlike the privilege lists. A versions attribute
    // of the wrong type throws InvalidAccess.
    EXPECT_EQ(info.getDescription(), "");
    info.container().removeValue("versions");
    info.container().setValue("versions", Nubo::Data::AttributeValueInteger(1L));
    EXPECT_EQ(failureOf([&] { info.getVersions(); }),
              "Invalid access: Invalid type for attribute versions in AttributeContainer");
}

// getSpecification builds its text on the first call and returns that same text afterwards, so a
// later setDescription is not reflected.
TEST(MicroServiceInfoTest, SelfDescriptionIsValidJsonAndBuiltOnce) {
    MicroServiceInfo info(uuid(1), Poco::URI(), "Time", 1, "clock");
    const std::string first = info.getSpecification();
    EXPECT_EQ(first, R"({"name": "Time","description": "clock","resources": {}})");
    // The exact length pins the spacing: one blank follows each colon, and none follows a comma.
    EXPECT_EQ(first.size(), 55u);
    info.setDescription("other");
    EXPECT_EQ(info.getSpecification(), first);

    // Quotes, backslashes, control characters and UTF-8 bytes must be escaped so the text parses
    // back to the same strings.
    const std::vector<std::string> awkward = {"quote \" here", "back\\slash", "line\nbreak\ttab\x01", "\xc3\xa4"};
    for (const std::string& text : awkward) {
        const MicroServiceInfo odd(uuid(1), Poco::URI(), text, 1, text);
        Poco::JSON::Object::Ptr parsed;
        ASSERT_NO_THROW(parsed = parse(odd.getSpecification())) << odd.getSpecification();
        EXPECT_EQ(parsed->getValue<std::string>("name"), text);
        EXPECT_EQ(parsed->getValue<std::string>("description"), text);
        EXPECT_EQ(parsed->getObject("resources")->size(), 0u);
    }
}

}  // namespace
