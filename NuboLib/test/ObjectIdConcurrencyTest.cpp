#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ac/com/runtime/testing_sync.h"
#include "Nubo/Data/ElementGeneric.h"
#include "Nubo/Data/ObjectIdRegistry.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;
using ac::com::runtime::testing::Latch;
using nubo_test::object;

constexpr long kShared = 8000;

// Objects are copied and destroyed on the service database's worker and on
// the registration threads at once; the id registry is their only shared
// state.
TEST(ObjectIdConcurrencyTest, CopiesOnSeveralThreadsKeepTheRegistryConsistent) {
    Latch start;
    const GenericXObject shared = object("shared", 1, kShared);
    std::vector<std::thread> threads;
    for (long t = 0; t < 3; ++t) {
        threads.emplace_back([&start, &shared, t] {
            ASSERT_TRUE(start.wait());
            const GenericXObject own = object("own", 2, kShared + 1 + t);
            for (int i = 0; i < 200; ++i) {
                const GenericXObject copyOfShared(shared);
                const ElementGeneric element(own);
                GenericXObject moved(copyOfShared);
                const GenericXObject target(std::move(moved));
                (void)XObjectBase::selectNextId();
            }
        });
    }
    start.open();
    for (auto& thread : threads) thread.join();
    for (long id = kShared; id <= kShared + 3; ++id) {
        EXPECT_FALSE(XObjectBase::registry().contains(id)) << id;
    }
}

}  // namespace
