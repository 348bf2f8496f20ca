/*
 * Tests GenericXObject and ElementGeneric: numeric ids and their records in the process-wide
 * ObjectIdRegistry, copy and move behaviour, identity attributes, equality and ordering, the check
 * that a URI carries the UUID, and how elements split a path into service, resource and UUID.
 * Objects come from nubo_test::object, which takes a name, a UUID number and an optional id.
 * ScopedCapture collects log lines so that notices and errors can be counted. Tests that touch the
 * global registry use ids from kIds upwards and check that nothing stays recorded for them.
 */
#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "Nubo/Data/ElementGeneric.h"
#include "Nubo/Data/GenericObject.h"
#include "Nubo/Data/ObjectIdRegistry.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;
using nubo_test::object;
using nubo_test::uuid;
using testing_support::ScopedCapture;

// Log text expected when a new object is given an id that the registry already records.
const char* const kDuplicate = "Notice: Duplicate XObject ID";

// Ids of these tests start here so that no other test's objects share them.
constexpr long kIds = 7000;

// Only copies are recorded: the objects from object() leave the count at 0, so the second one gets
// no notice. The copy raises the count to 1, and only then does the third object with the same id
// log a notice. Leaving the inner scope brings the count back to 0, so the fourth object logs
// nothing new.
TEST(DataObjectTest, CopiesRecordTheirIdAndANewObjectWithItGetsANotice) {
    ScopedCapture capture(6);
    {
        const GenericXObject first = object("a", 1, kIds);
        const GenericXObject second = object("b", 2, kIds);  // no copies yet: no notice
        EXPECT_EQ(capture->count(kDuplicate), 0u);
        EXPECT_EQ(XObjectBase::registry().count(kIds), 0u);
        {
            const GenericXObject copy(first);
            EXPECT_EQ(copy.id(), kIds);
            EXPECT_EQ(XObjectBase::registry().count(kIds), 1u);
            const GenericXObject third = object("c", 3, kIds);
            EXPECT_EQ(third.id(), kIds);
            EXPECT_EQ(capture->count(kDuplicate), 1u);
        }
        // Destroying a holder of the id drops every record of it.
        EXPECT_EQ(XObjectBase::registry().count(kIds), 0u);
        const GenericXObject fourth = object("d", 4, kIds);
        EXPECT_EQ(capture->count(kDuplicate), 1u);
    }
    EXPECT_FALSE(XObjectBase::registry().contains(kIds));
}

// -1 stands for "no id", and copying such an object records nothing in the registry.
TEST(DataObjectTest, ObjectsWithoutIdRecordNothing) {
    const GenericXObject none = object("n", 1);
    const GenericXObject copy(none);
    EXPECT_EQ(copy.id(), -1);
    EXPECT_FALSE(XObjectBase::registry().contains(-1));
}

// Move construction and move assignment both carry the id and attributes across and leave the
// moved-from object at -1.
TEST(DataObjectTest, MovingLeavesTheSourceWithoutId) {
    GenericXObject source = object("m", 1, kIds + 1);
    GenericXObject moved(std::move(source));
    EXPECT_EQ(moved.id(), kIds + 1);
    EXPECT_EQ(source.id(), -1);
    EXPECT_EQ(moved.getName(), "m");

    GenericXObject target = object("t", 2, kIds + 2);
    target = std::move(moved);
    EXPECT_EQ(target.id(), kIds + 1);
    EXPECT_EQ(moved.id(), -1);
    EXPECT_EQ(target.getName(), "m");
}

// Copy assignment is deep: the target keeps "n" at 1 after the source changes it, and the copied
// attribute reports the target's new id as its parent. The assignment also adds one registry
// record, just as a copy constructor does.
TEST(DataObjectTest, CopyAssignmentIsDeepAndRecordsTheId) {
    GenericXObject source = object("s", 1, kIds + 3);
    source.container().setValue("n", AttributeValueInteger(1L));
    GenericXObject target = object("t", 2, kIds + 4);
    target = source;
    EXPECT_EQ(target.id(), kIds + 3);
    EXPECT_EQ(XObjectBase::registry().count(kIds + 3), 1u);
    EXPECT_EQ(target.getAttribute("n")->parentObjectId(), kIds + 3);
    source.container().setValue("n", AttributeValueInteger(2L));
    EXPECT_EQ(target.container().getValue<AttributeValueInteger>("n").getValue(), 1);
    EXPECT_EQ(target.getName(), "s");
}

// following() steps through the long range with wraparound and skips -1, so -2 goes to 0 and max
// goes to min. selectNext does not reserve what it returns, which is why repeated calls give the
// same value.
TEST(DataObjectTest, SelectNextIdWalksEveryValueButMinusOne) {
    struct Case {
        long id;
        long next;
    };
    const std::vector<Case> cases = {
        {0, 1},
        {std::numeric_limits<long>::max(), std::numeric_limits<long>::min()},
        {-2, 0},
        {-3, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(ObjectIdRegistry::following(c.id), c.next) << c.id;

    // Starting at max with max taken, the walk wraps to min.
    ObjectIdRegistry registry(std::numeric_limits<long>::max());
    registry.add(std::numeric_limits<long>::max());
    EXPECT_EQ(registry.selectNext(), std::numeric_limits<long>::min());
    EXPECT_EQ(registry.selectNext(), std::numeric_limits<long>::min());

    // With -2 and 0 taken, the walk goes from -2 past the skipped -1 and the taken 0, and lands on
    // 1.
    ObjectIdRegistry nearMinusOne(-2);
    nearMinusOne.add(-2);
    nearMinusOne.add(0);
    EXPECT_EQ(nearMinusOne.selectNext(), 1);

    // A default registry starts at 0 with nothing taken, so 0 is free.
    ObjectIdRegistry empty;
    EXPECT_EQ(empty.selectNext(), 0);
    EXPECT_EQ(empty.selectNext(), 0);
}

// The global selectNextId only reports a free id. A lone holder is not recorded, so it takes the
// copy to make the id taken and move the selection on.
TEST(DataObjectTest, SelectNextIdStaysOnAFreeId) {
    const long free = XObjectBase::selectNextId();
    EXPECT_FALSE(XObjectBase::registry().contains(free));
    EXPECT_EQ(XObjectBase::selectNextId(), free);
    const GenericXObject holder = object("h", 1, free);
    const GenericXObject copy(holder);
    EXPECT_NE(XObjectBase::selectNextId(), free);
}

// Matching is exact and case-sensitive, and "uuid" is not one of the identity names.
TEST(DataObjectTest, IdentityAttributeNames) {
    for (const char* name : {"id", "name", "uri"}) EXPECT_TRUE(XObjectBase::isXObjectAttribute(name)) << name;
    for (const char* name : {"ID", "Name", "URI", "", "uuid"})
        EXPECT_FALSE(XObjectBase::isXObjectAttribute(name)) << name;
}

// == and != look only at the UUID, so two objects with different names and ids but uuid(1) are
// equal. < and > order by name, then by UUID, and "Z" sorting before "a" shows byte-wise name
// comparison; an identical name and UUID gives neither less nor greater.
TEST(DataObjectTest, EqualityByUuidOrderByNameThenUuid) {
    const GenericXObject a = object("alpha", 1, 1);
    const GenericXObject sameUuid = object("beta", 1, 2);
    EXPECT_TRUE(a == sameUuid);
    EXPECT_FALSE(a != sameUuid);

    struct Case {
        GenericXObject left;
        GenericXObject right;
        bool less;
        bool greater;
    };
    const std::vector<Case> cases = {
        {object("alpha", 9), object("beta", 1), true, false}, {object("beta", 1), object("alpha", 9), false, true},
        {object("same", 1), object("same", 2), true, false},  {object("same", 2), object("same", 1), false, true},
        {object("same", 2), object("same", 2), false, false}, {object("Z", 1), object("a", 1), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left < c.right, c.less) << c.left.getName() << " " << c.left.getId().toString();
        EXPECT_EQ(c.left > c.right, c.greater) << c.left.getName() << " " << c.left.getId().toString();
    }
}

// Without "name", ordering throws InvalidAccessException; once "id" is gone as well, equality
// throws too.
TEST(DataObjectTest, ComparisonsNeedNameAndId) {
    GenericXObject incomplete = object("x", 1);
    incomplete.container().removeValue("name");
    EXPECT_THROW((void)(incomplete < object("y", 2)), Poco::InvalidAccessException);
    incomplete.container().removeValue("id");
    EXPECT_THROW((void)(incomplete == object("y", 2)), Poco::InvalidAccessException);
}

// An empty URI is accepted, and so is a path that contains the UUID text with more text after it;
// a path carrying a different UUID is refused with the message below.
TEST(DataObjectTest, UriMustContainTheUuid) {
    EXPECT_NO_THROW(GenericXObject("n", uuid(1), Poco::URI(), 3));
    EXPECT_NO_THROW(GenericXObject("n", uuid(1), Poco::URI("http://h/a/b/" + uuid(1).toString() + "x"), 3));
    try {
        GenericXObject("n", uuid(1), Poco::URI("/a/b/" + uuid(2).toString()), kIds + 5);
        FAIL() << "no exception";
    } catch (const Poco::DataException& e) {
        EXPECT_EQ(e.message(), "Invalid XObject - URI and UUID mismatch");
    }
    // The UUID only in the query does not count, and the refused object's
    // id is released.
    EXPECT_THROW(GenericXObject("n", uuid(1), Poco::URI("/a?u=" + uuid(1).toString()), 3), Poco::DataException);
    EXPECT_FALSE(XObjectBase::registry().contains(kIds + 5));
}

// object() gives exactly three attributes, name, id and uri, with the path /Svc/res/<uuid>; each
// attribute reports the object's numeric id as its parent.
TEST(DataObjectTest, ObjectAccessors) {
    const GenericXObject o = object("name", 5, 11);
    EXPECT_EQ(o.getName(), "name");
    EXPECT_EQ(o.getId(), uuid(5));
    EXPECT_EQ(o.getUri().getPath(), "/Svc/res/" + uuid(5).toString());
    EXPECT_EQ(o.size(), 3u);
    EXPECT_TRUE(o.hasValue("uri"));
    EXPECT_FALSE(o.hasValue("other"));
    EXPECT_EQ(o.getAttributes().size(), 3u);
    EXPECT_EQ(o.getAttribute("name")->parentObjectId(), 11);
    EXPECT_NE(o.getValue("id"), nullptr);
}

// Doubled slashes and a trailing slash add no segments, and host, port and query are ignored. Two
// segments or more than three throw InvalidArgumentException and log the error once each, which
// gives the expected count of 2.
TEST(DataObjectTest, ElementPathNeedsExactlyThreeSegments) {
    ScopedCapture capture(6);
    struct Case {
        const char* uri;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"/Time/times/6ba7b810-9dad-11d1-80b4-000000000001", true},
        {"//Time//times//6ba7b810-9dad-11d1-80b4-000000000001/", true},
        {"http://h:1/Time/times/6ba7b810-9dad-11d1-80b4-000000000001?q=1", true},
        {"/Time/times", false},
        {"/api/v1/Time/times/6ba7b810-9dad-11d1-80b4-000000000001", false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh element at /Old/..., so a refused path can be shown to
        // leave the earlier service name unchanged.
        ElementGeneric element(Poco::URI("/Old/names/" + uuid(1).toString()), "e", -1);
        std::string uuidText;
        if (c.valid) {
            element.initialize(Poco::URI(c.uri), &uuidText);
            EXPECT_EQ(element.getServiceName(), "Time") << c.uri;
            EXPECT_EQ(element.getResourceName(), "times") << c.uri;
            EXPECT_EQ(uuidText, uuid(1).toString()) << c.uri;
        } else {
            EXPECT_THROW(element.initialize(Poco::URI(c.uri), &uuidText), Poco::InvalidArgumentException) << c.uri;
            EXPECT_EQ(element.getServiceName(), "Old") << c.uri;
        }
    }
    EXPECT_EQ(capture->count("Error: Failed to get Element infos from invalid path - needs to be in format: "
                             "<service>/<resource>/<uuid>"),
              2u);
}

// Both constructors build the path /service/resource/uuid from their parts and keep the given
// numeric id.
TEST(DataObjectTest, ElementsFromNamesAndUuids) {
    const ElementGeneric fromText("Time", "times", "now", uuid(1).toString(), 21);
    EXPECT_EQ(fromText.getUri().toString(), "/Time/times/" + uuid(1).toString());
    EXPECT_EQ(fromText.getServiceName(), "Time");
    EXPECT_EQ(fromText.getResourceName(), "times");
    EXPECT_EQ(fromText.getName(), "now");
    EXPECT_EQ(fromText.id(), 21);

    const ElementGeneric fromUuid("Time", "times", "now", uuid(2), 22);
    EXPECT_EQ(fromUuid.getUri().toString(), "/Time/times/" + uuid(2).toString());

    // Only lowercase hyphenated UUID text is accepted: uppercase or hyphen-free forms throw
    // DataException, while text that is not a UUID at all throws SyntaxException.
    std::string upper = uuid(10).toString();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string plain = uuid(10).toString();
    plain.erase(std::remove(plain.begin(), plain.end(), '-'), plain.end());
    for (const std::string& text : {upper, plain}) {
        EXPECT_THROW(ElementGeneric("Time", "times", "x", text, -1), Poco::DataException) << text;
    }
    EXPECT_THROW(ElementGeneric("Time", "times", "x", std::string("no-uuid"), -1), Poco::SyntaxException);
}

// Only the path is kept, with scheme, host, port and query dropped, and the UUID comes from the
// last segment.
TEST(DataObjectTest, ElementFromAUriKeepsThePathAlone) {
    const ElementGeneric element(Poco::URI("http://h.example:80/Time/times/" + uuid(3).toString() + "?x=1"), "e", 5);
    EXPECT_EQ(element.getUri().toString(), "/Time/times/" + uuid(3).toString());
    EXPECT_EQ(element.getId(), uuid(3));
    EXPECT_EQ(element.getName(), "e");
    EXPECT_THROW(ElementGeneric(Poco::URI("/Time/times/not-a-uuid"), "e", 5), Poco::SyntaxException);
}

// Building from a GenericXObject or from another element copies: attributes are new objects
// parented to the element's id, and each copy adds a registry record (1, then 2) without a notice.
TEST(DataObjectTest, ElementsFromOtherObjects) {
    ScopedCapture capture(6);
    GenericXObject source = object("src", 4, kIds + 6);
    source.container().setValue("n", AttributeValueInteger(1L));

    const ElementGeneric fromGeneric(source);
    EXPECT_EQ(fromGeneric.id(), kIds + 6);
    EXPECT_EQ(fromGeneric.getServiceName(), "Svc");
    EXPECT_EQ(fromGeneric.getResourceName(), "res");
    EXPECT_EQ(fromGeneric.getAttribute("n")->parentObjectId(), kIds + 6);
    EXPECT_NE(fromGeneric.getAttribute("n").get(), source.getAttribute("n").get());
    EXPECT_EQ(XObjectBase::registry().count(kIds + 6), 1u);

    const ElementGeneric fromElement(static_cast<const ElementBase&>(fromGeneric));
    EXPECT_EQ(fromElement.getResourceName(), "res");
    EXPECT_EQ(fromElement.getName(), "src");
    EXPECT_EQ(XObjectBase::registry().count(kIds + 6), 2u);
    EXPECT_EQ(capture->count(kDuplicate), 0u);

    // Through a temporary copy: the move into the element sees that copy's
    // record (a notice), then releases the id.
    const ElementGeneric fromBase(static_cast<const XObjectBase&>(source));
    EXPECT_EQ(capture->count(kDuplicate), 1u);
    EXPECT_EQ(fromBase.id(), kIds + 6);
    EXPECT_FALSE(XObjectBase::registry().contains(kIds + 6));
    EXPECT_EQ(fromBase.container().getValue<AttributeValueInteger>("n").getValue(), 1);

    // Moving into an element takes the id and leaves the source at -1, as plain moves do.
    GenericXObject movable(source);
    const ElementGeneric moved(std::move(movable));
    EXPECT_EQ(moved.id(), kIds + 6);
    EXPECT_EQ(movable.id(), -1);
    EXPECT_EQ(moved.getName(), "src");

    // A path with only two segments is not an element path, so the conversion throws.
    GenericXObject notAnElement("x", uuid(1), Poco::URI("/only/" + uuid(1).toString()), -1);
    EXPECT_THROW(ElementGeneric{notAnElement}, Poco::InvalidArgumentException);
}

}  // namespace
