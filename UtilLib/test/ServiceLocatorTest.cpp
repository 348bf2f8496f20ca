/*
 * Tests for ServiceLocator, a registry that maps the exact type_info of a type to a Poco::Any
 * value, and for the process-wide root locator reached through ApplicationServices. Locators form
 * a tree: a lookup, erase or contains on a node searches that node and then its children
 * depth-first, but a child never asks its parent. The tests check how duplicates, misses and wrong
 * value types are handled. They also check that values are released outside the locator's lock, so
 * a destructor may call the locator from another thread. Warnings are read back through
 * ScopedCapture.
 */
#include "ServiceLocator.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationServices.h"
#include "CaptureChannel.h"

namespace {

// Base and Derived show that the key is the exact type with no base-class matching; Other is an
// unrelated type used as the usual key.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other {};

// Returns false for a null pointer. Returns true without inserting when this very object is
// already registered. Otherwise returns insert's result, so a different object of the same type is
// refused with a warning.
template <class T>
bool registerObject(ServiceLocator& locator, const Poco::SharedPtr<T>& obj) {
    // The registration convention of the library's users.
    if (obj.isNull()) return false;
    // Comparing against the current entry first keeps a repeated registration of the same pointer
    // away from insert, which would warn.
    if (locator.getService<T>() == obj) return true;
    return locator.insert(&typeid(T), Poco::Any(obj));
}

TEST(ServiceLocatorTest, SecondObjectOfATypeIsRefusedWithOneWarning) {
    testing_support::ScopedCapture capture;
    ServiceLocator locator;
    Poco::SharedPtr<Other> a(new Other), b(new Other);

    EXPECT_TRUE(locator.insert(&typeid(Other), Poco::Any(a)));
    // The refused second object leaves the first one in place.
    EXPECT_FALSE(locator.insert(&typeid(Other), Poco::Any(b)));

    EXPECT_EQ(locator.getService<Other>(), a);
    // The expected text is built from keyOf, so it matches whatever name the platform's type_info
    // gives.
    const std::string warning =
        "Warning: Instance of type '" + ServiceLocator::keyOf(&typeid(Other)) + "' is already registered";
    EXPECT_EQ(capture->count(warning), 1u);
}

TEST(ServiceLocatorTest, RegisteringTheSameObjectTwiceIsSilent) {
    testing_support::ScopedCapture capture;
    ServiceLocator locator;
    Poco::SharedPtr<Other> a(new Other);
    EXPECT_TRUE(registerObject(locator, a));
    EXPECT_TRUE(registerObject(locator, a));
    EXPECT_EQ(capture->count("already registered"), 0u);
    // A count of 2 means the test's copy plus the single copy the locator kept from the first
    // call.
    EXPECT_EQ(a.referenceCount(), 2);
}

TEST(ServiceLocatorTest, MissingTypeLeavesANullPointerInTheOutValue) {
    ServiceLocator locator;
    // The value starts out holding 42, so the test shows that a miss overwrites it with a
    // nullptr_t value rather than leaving it alone or emptying it.
    Poco::Any value(42);
    EXPECT_FALSE(locator.find(&typeid(Other), value));
    ASSERT_FALSE(value.empty());
    EXPECT_EQ(value.type(), typeid(std::nullptr_t));
    EXPECT_FALSE(locator.contains(&typeid(Other)));
    EXPECT_FALSE(locator.erase(&typeid(Other)));
    EXPECT_TRUE(locator.getService<Other>().isNull());
}

TEST(ServiceLocatorTest, KeyIsTheExactTypeSoADerivedObjectIsNotFoundUnderItsBase) {
    ServiceLocator locator;
    Poco::SharedPtr<Derived> d(new Derived);
    ASSERT_TRUE(locator.insert(&typeid(Derived), Poco::Any(d)));
    EXPECT_TRUE(locator.getService<Base>().isNull());
    EXPECT_EQ(locator.getService<Derived>(), d);
    // The key string is the raw type_info::name(), unchanged.
    EXPECT_EQ(ServiceLocator::keyOf(&typeid(Derived)), std::string(typeid(Derived).name()));
}

TEST(ServiceLocatorTest, WrongValueTypeThrowsBadCast) {
    ServiceLocator locator;
    // insert accepts any value type; the mismatch only shows when getService casts to
    // SharedPtr<Other> and throws.
    ASSERT_TRUE(locator.insert(&typeid(Other), Poco::Any(5)));
    EXPECT_THROW(locator.getService<Other>(), Poco::BadCastException);
}

// The tree is root, then child, then grandChild, with sibling as root's second child; deep sits in
// grandChild and shallow in sibling.
TEST(ServiceLocatorTest, LookupsDescendIntoChildrenDepthFirst) {
    ServiceLocator root;
    ServiceLocator child(&root);
    ServiceLocator grandChild(&child);
    ServiceLocator sibling(&root);
    Poco::SharedPtr<Other> deep(new Other), shallow(new Other);
    ASSERT_TRUE(grandChild.insert(&typeid(Other), Poco::Any(deep)));
    ASSERT_TRUE(sibling.insert(&typeid(Other), Poco::Any(shallow)));

    EXPECT_TRUE(root.contains(&typeid(Other)));
    // child was attached before sibling, so the depth-first search reaches grandChild's entry
    // first.
    EXPECT_EQ(root.getService<Other>(), deep);  // first child's subtree first
    EXPECT_FALSE(child.contains(&typeid(Base)));
    EXPECT_TRUE(grandChild.getService<Derived>().isNull());
    EXPECT_TRUE(child.getService<Other>() == deep);

    // Each erase removes the first match in the same search order, so deep goes first and shallow
    // second, and a third call finds nothing. deep's count of 1 shows the locator let go of its
    // copy.
    EXPECT_TRUE(root.erase(&typeid(Other)));  // one entry per call
    EXPECT_EQ(root.getService<Other>(), shallow);
    EXPECT_TRUE(root.erase(&typeid(Other)));
    EXPECT_FALSE(root.erase(&typeid(Other)));
    EXPECT_EQ(deep.referenceCount(), 1);
}

TEST(ServiceLocatorTest, ParentIsNeverAsked) {
    ServiceLocator root;
    ServiceLocator child(&root);
    ASSERT_TRUE(root.insert(&typeid(Other), Poco::Any(Poco::SharedPtr<Other>(new Other))));
    EXPECT_FALSE(child.contains(&typeid(Other)));
    EXPECT_FALSE(child.erase(&typeid(Other)));
    EXPECT_TRUE(child.insert(&typeid(Other), Poco::Any(Poco::SharedPtr<Other>(new Other))));
}

// clear empties both levels but keeps child linked, so a later insert into child is again visible
// from root.
TEST(ServiceLocatorTest, ClearEmptiesTheSubtreeAndKeepsChildrenAttached) {
    ServiceLocator root;
    ServiceLocator child(&root);
    ASSERT_TRUE(root.insert(&typeid(Other), Poco::Any(Poco::SharedPtr<Other>(new Other))));
    ASSERT_TRUE(child.insert(&typeid(Base), Poco::Any(Poco::SharedPtr<Base>(new Base))));
    root.clear();
    EXPECT_FALSE(root.contains(&typeid(Other)));
    EXPECT_FALSE(root.contains(&typeid(Base)));
    ASSERT_TRUE(child.insert(&typeid(Base), Poco::Any(Poco::SharedPtr<Base>(new Base))));
    EXPECT_TRUE(root.contains(&typeid(Base)));
}

TEST(ServiceLocatorTest, DestroyedChildDetachesItself) {
    ServiceLocator root;
    {
        ServiceLocator child(&root);
        ASSERT_TRUE(child.insert(&typeid(Other), Poco::Any(Poco::SharedPtr<Other>(new Other))));
        EXPECT_TRUE(root.contains(&typeid(Other)));
    }
    EXPECT_FALSE(root.contains(&typeid(Other)));
    // Passing a locator that is not among root's children leaves root unchanged.
    root.removeChildLocator(&root);  // not a child: nothing happens
}

// An object whose destructor asks the locator from another thread: that
// only finishes when the locator's lock is free while the value is released.
struct UsesLocatorWhenDestroyed {
    // The destructor runs when the locator drops the last reference. It asks contains from a new
    // thread, waits at most 5 s, and writes into *flag whether the answer came in time.
    explicit UsesLocatorWhenDestroyed(ServiceLocator& l) : locator(l) {}
    ~UsesLocatorWhenDestroyed() {
        auto asked = std::async(std::launch::async, [this] { return locator.contains(&typeid(Other)); });
        finishedInTime = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (finishedInTime) asked.get();
        *flag = finishedInTime;
    }
    ServiceLocator& locator;
    bool finishedInTime = false;
    bool* flag = nullptr;
};

TEST(ServiceLocatorTest, ReleasedValueMayUseTheLocatorFromAnotherThread) {
    for (const bool viaClear : {false, true}) {
        ServiceLocator locator;
        bool released = false;
        Poco::SharedPtr<UsesLocatorWhenDestroyed> obj(new UsesLocatorWhenDestroyed(locator));
        obj->flag = &released;
        ASSERT_TRUE(locator.insert(&typeid(UsesLocatorWhenDestroyed), Poco::Any(obj)));
        // After the reset the locator holds the only reference, so the erase or clear below is
        // what destroys the object.
        obj.reset();
        if (viaClear) {
            locator.clear();
        } else {
            EXPECT_TRUE(locator.erase(&typeid(UsesLocatorWhenDestroyed)));
        }
        EXPECT_TRUE(released) << (viaClear ? "clear" : "erase");
    }
}

// Takes the locator's lock alone, from another thread, when destroyed; the
// change is kept in `pending`, so that a lock held too long shows as a change
// not finished in time rather than as a hang.
struct ChangesLocatorWhenDestroyed {
    // The destructor starts an erase of Base on another thread, which needs the lock for a change.
    // It hands the future to *pending so the test can join it later, and records in
    // *finishedInTime whether the erase finished within 2 s.
    explicit ChangesLocatorWhenDestroyed(ServiceLocator& l) : locator(l) {}
    ~ChangesLocatorWhenDestroyed() {
        *pending = std::async(std::launch::async, [this] { return locator.erase(&typeid(Base)); });
        *finishedInTime = pending->wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    ServiceLocator& locator;
    bool* finishedInTime = nullptr;
    std::future<bool>* pending = nullptr;
};

// value holds the last reference to a ChangesLocatorWhenDestroyed. Whether find hits or misses,
// overwriting value destroys that object, and the destructor's erase must not find the lock still
// held.
TEST(ServiceLocatorTest, OutValueOfAFindIsReleasedOutsideTheLock) {
    ServiceLocator locator;
    Poco::SharedPtr<Other> registered(new Other);
    ASSERT_TRUE(locator.insert(&typeid(Other), Poco::Any(registered)));
    for (const bool present : {true, false}) {
        bool finished = false;
        std::future<bool> change;
        Poco::SharedPtr<ChangesLocatorWhenDestroyed> old(new ChangesLocatorWhenDestroyed(locator));
        old->finishedInTime = &finished;
        old->pending = &change;
        Poco::Any value(old);
        old.reset();
        // Derived was never registered, so the second round takes the miss path, where value
        // becomes nullptr.
        EXPECT_EQ(locator.find(present ? &typeid(Other) : &typeid(Derived), value), present);
        EXPECT_TRUE(finished) << (present ? "found" : "missing");
        // get joins the erase before the next round; it finds no Base entry.
        change.get();
    }
}

// Four readers keep looking up Other and Derived while the main thread inserts Other 2000 times,
// alternating between root and child, and erases it through root each time. Each reader counts
// every result that is neither empty nor the registered object.
TEST(ServiceLocatorTest, LookupsFromManyThreadsWhileEntriesComeAndGo) {
    ServiceLocator root;
    ServiceLocator child(&root);
    Poco::SharedPtr<Other> other(new Other);
    Poco::SharedPtr<Derived> derived(new Derived);
    ASSERT_TRUE(root.insert(&typeid(Derived), Poco::Any(derived)));
    std::atomic<bool> stop{false};
    std::vector<std::future<int>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::async(std::launch::async, [&] {
            int wrong = 0;
            while (!stop.load()) {
                const Poco::SharedPtr<Other> found = root.getService<Other>();
                // An empty result is allowed because the writer may have just erased the entry.
                if (!found.isNull() && found != other) ++wrong;
                if (root.getService<Derived>() != derived) ++wrong;
                Poco::Any value;
                if (root.find(&typeid(Other), value) && Poco::AnyCast<Poco::SharedPtr<Other>>(value) != other) ++wrong;
                // The lock lets readers in while any reader holds it: readers
                // that never pause could keep the writer out for good on a
                // loaded machine.
                std::this_thread::yield();
            }
            return wrong;
        }));
    }
    for (int round = 0; round < 2000; ++round) {
        // Even rounds insert into root and odd rounds into child; root's erase finds the entry
        // either way because lookups descend into children.
        ServiceLocator& holder = round % 2 == 0 ? root : child;
        ASSERT_TRUE(holder.insert(&typeid(Other), Poco::Any(other)));
        ASSERT_TRUE(root.contains(&typeid(Other)));
        ASSERT_TRUE(root.erase(&typeid(Other)));
    }
    stop = true;
    for (auto& r : readers) EXPECT_EQ(r.get(), 0);
    // A count of 1 means every copy held by the locator and by the readers was released.
    EXPECT_EQ(other.referenceCount(), 1);
}

// Four threads ask at the same time as the main thread, and all must get the same root pointer.
TEST(ApplicationServicesTest, OneRootLocatorForEveryThread) {
    std::vector<std::future<ServiceLocator*>> askers;
    for (int i = 0; i < 4; ++i) {
        askers.push_back(std::async(std::launch::async, [] { return ApplicationServices::getLocator(); }));
    }
    ServiceLocator* root = ApplicationServices::getLocator();
    ASSERT_NE(root, nullptr);
    for (auto& a : askers) EXPECT_EQ(a.get(), root);

    Poco::SharedPtr<Other> a(new Other);
    ASSERT_TRUE(root->insert(&typeid(Other), Poco::Any(a)));
    EXPECT_EQ(ApplicationServices::getService<Other>(), a);
    // After clear, the root has no Other entry, so getService returns null.
    ApplicationServices::clear();
    EXPECT_TRUE(ApplicationServices::getService<Other>().isNull());
}

}  // namespace
