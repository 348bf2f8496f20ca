// Copy and assignment of records follow each member's presence.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "krg/services/time/datatypes/DT_times_struct.h"

namespace {

using krg::services::time::datatypes::DT_times_struct;

// standby is always set to 3 and unixTime is never set, so two records from this helper differ
// only in date.
DT_times_struct withDate(std::optional<std::string> date) {
    DT_times_struct r;
    r.date = std::move(date);
    r.standby = 3;
    return r;
}

TEST(TimesCopy, AssignmentTakesEachMembersState) {
    struct Case {
        const char* name;
        std::optional<std::string> target;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"both present: value assigned", "2023-12-31", "2024-01-31"},
        {"only source present: value constructed", std::nullopt, "2024-01-31"},
        {"only target present: target loses its date", "2023-12-31", std::nullopt},
        {"both absent", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DT_times_struct target = withDate(c.target);
        // The source has no unixTime, so the assignment must clear this value.
        target.unixTime = 99;
        const DT_times_struct source = withDate(c.source);
        target = source;
        EXPECT_EQ(target.date, c.source);
        EXPECT_FALSE(target.unixTime.has_value());
        // Equality has to hold after assignment in all four presence cases.
        EXPECT_TRUE(target == source);

        // Copy construction is checked against the same source as the assignment.
        const DT_times_struct copy(source);
        EXPECT_TRUE(copy == source);
    }
}

}  // namespace
