/*
 * Checks the range and resolution rules of ConstraintResolution for signed, unsigned and
 * floating-point values, and the class list of ConstraintOneOf against URL paths. checkValue takes
 * the value by reference, rounds it to the resolution and then tests the range, so each case
 * checks both the answer and the rounded value. Bounds and steps that cannot serve the value's
 * type throw instead of answering.
 */
#include <cfloat>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/Constraint.h"

using namespace Nubo::DBData;

namespace {

// An empty resolution means no rounding; the signed table passes 0 to mean that.
ConstraintResolution range(Poco::Dynamic::Var minimum, Poco::Dynamic::Var maximum,
                           Poco::Dynamic::Var resolution = Poco::Dynamic::Var()) {
    ConstraintResolution constraint;
    constraint.setMinimum(minimum);
    constraint.setMaximum(maximum);
    constraint.setResolution(resolution);
    return constraint;
}

struct SignedCase {
    long minimum, maximum, resolution, input;
    bool accepted;
    long rounded;
};

TEST(ConstraintResolutionTest, SignedRangeAndSymmetricRounding) {
    // Rounding goes to the nearest step, with halves going away from zero. With step 10, -15
    // becomes -20, -14 becomes -10 and 45 becomes 50, while 105 becomes 110 and is then out of
    // range.
    const SignedCase cases[] = {
        {-720, 840, 0, -720, true, -720},
        {-720, 840, 0, 840, true, 840},
        {-720, 840, 0, 841, false, 841},
        {-720, 840, 0, -721, false, -721},
        {-100, 100, 10, -15, true, -20},
        {-100, 100, 10, -14, true, -10},
        {-100, 100, 10, 15, true, 20},
        {0, 100, 10, 45, true, 50},
        {0, 100, 10, 105, false, 110},  // rounded first, then refused
        {0, 100, 10, 104, true, 100},   // rounded into range
        {-100, 100, -5, 7, true, 7},    // a negative step leaves the value alone
        {-100, 100, 1, 7, true, 7},
    };
    for (const auto& c : cases) {
        ConstraintResolution constraint =
            range(c.minimum, c.maximum, c.resolution == 0 ? Poco::Dynamic::Var() : Poco::Dynamic::Var(c.resolution));
        long value = c.input;
        EXPECT_EQ(c.accepted, constraint.checkValue(value)) << c.input << " step " << c.resolution;
        EXPECT_EQ(c.rounded, value) << c.input << " step " << c.resolution;
    }
}

TEST(ConstraintResolutionTest, UnsignedRoundingUsesIntegerHalf) {
    const struct {
        unsigned long resolution, input, rounded;
    } cases[] = {{10, 14, 10}, {10, 15, 20}, {3, 3, 3}, {3, 4, 6}, {3, 5, 6}, {0, 7, 7}, {1, 7, 7}};
    for (const auto& c : cases) {
        ConstraintResolution constraint = range(0UL, 1000UL, c.resolution);
        unsigned long value = c.input;
        EXPECT_TRUE(constraint.checkValue(value));
        EXPECT_EQ(c.rounded, value) << c.input << " step " << c.resolution;
    }
}

TEST(ConstraintResolutionTest, RoundingNearTheLimitsIsRefusedInsteadOfWrapping) {
    ConstraintResolution unsignedRange = range(0UL, ULONG_MAX, 10UL);
    unsigned long top = ULONG_MAX;  // would round up past 2^64 - 1 and wrap to 4
    EXPECT_FALSE(unsignedRange.checkValue(top));
    // Rounding ULONG_MAX up would wrap to 4, which lies inside 0 to 100, so the refusal cannot
    // come from the range check alone.
    ConstraintResolution small = range(0UL, 100UL, 10UL);
    unsigned long wrapsIntoRange = ULONG_MAX;
    EXPECT_FALSE(small.checkValue(wrapsIntoRange));

    ConstraintResolution signedRange = range(LONG_MIN, LONG_MAX, 10L);
    long lowest = LONG_MIN;
    // LONG_MIN ends in ...808 and rounds away from zero to ...810, below LONG_MIN. LONG_MAX ends
    // in ...807 and rounds up to ...810, above LONG_MAX. Both are refused.
    EXPECT_FALSE(signedRange.checkValue(lowest));
    long highest = LONG_MAX;
    EXPECT_FALSE(signedRange.checkValue(highest));
    long roundsDown = LONG_MAX - 5;  // ...802 rounds down to ...800
    EXPECT_TRUE(signedRange.checkValue(roundsDown));
    EXPECT_EQ(LONG_MAX - 7, roundsDown);

    ConstraintResolution evenStep = range(LONG_MIN, LONG_MAX, 2L);
    long exact = LONG_MIN;  // already a multiple: representable, kept
    EXPECT_TRUE(evenStep.checkValue(exact));
    EXPECT_EQ(LONG_MIN, exact);
}

TEST(ConstraintResolutionTest, DoubleRoundingAndNonFiniteValues) {
    const struct {
        double resolution, input, rounded;
    } cases[] = {{0.5, 1.3, 1.5}, {0.5, 1.2, 1.0}, {2, 3.0, 4.0}, {2, -3.0, -4.0}};
    for (const auto& c : cases) {
        ConstraintResolution constraint = range(-100.0, 100.0, c.resolution);
        double value = c.input;
        EXPECT_TRUE(constraint.checkValue(value));
        EXPECT_DOUBLE_EQ(c.rounded, value);
    }
    ConstraintResolution fresh;
    // The default bounds take any finite double, from -DBL_MAX up to DBL_MAX, but refuse NaN and
    // the infinities.
    for (double value : {0.0, -DBL_MAX, DBL_MAX, 1e300}) EXPECT_TRUE(fresh.checkValue(value));
    for (double value : {NAN, INFINITY, -INFINITY}) EXPECT_FALSE(fresh.checkValue(value)) << value;
}

TEST(ConstraintResolutionTest, UnusableBoundsAndStepsThrow) {
    ConstraintResolution fresh;  // floating-point default bounds
    long value = 1;
    // An integer value against floating-point bounds, or an unsigned one against a negative bound,
    // throws a range error. A zero step and an empty bound throw other exceptions.
    EXPECT_THROW(fresh.checkValue(value), Poco::RangeException);
    ConstraintResolution negativeBound = range(-1L, 10L);
    unsigned long unsignedValue = 1;
    EXPECT_THROW(negativeBound.checkValue(unsignedValue), Poco::RangeException);
    ConstraintResolution zeroStep = range(0.0, 1.0, 0.0);
    double number = 0.5;
    EXPECT_THROW(zeroStep.checkValue(number), Poco::BugcheckException);
    ConstraintResolution noBounds = range(Poco::Dynamic::Var(), 10L);
    EXPECT_THROW(noBounds.checkValue(value), Poco::InvalidAccessException);
}

TEST(ConstraintOneOfTest, ServiceAndResourceIgnoreCase) {
    ConstraintOneOf constraint;
    // Each class is a service, a resource and a third part, split at dots. A path matches when its
    // service and resource pair with one class, ignoring case, with or without an object id.
    constraint.setClasses(std::vector<std::string>{"Time.times.time", "factoryreset.Resets.reset"});
    const std::string uuid = "/3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f";
    EXPECT_TRUE(constraint.checkUrlPath(Nubo::Command::UrlPath("/time/TIMES" + uuid)));
    EXPECT_TRUE(constraint.checkUrlPath(Nubo::Command::UrlPath("/FactoryReset/resets/")));
    EXPECT_FALSE(constraint.checkUrlPath(Nubo::Command::UrlPath("/Time/zones" + uuid)));
    // Service and resource must come from the same class: times belongs to Time, not to
    // factoryreset.
    EXPECT_FALSE(constraint.checkUrlPath(Nubo::Command::UrlPath("/factoryreset/times" + uuid)));
    ASSERT_EQ(2u, constraint.getAllowedReferences().size());
    // The parsed reference's service reads "time", while getClasses keeps each text as given.
    EXPECT_EQ("time", constraint.getAllowedReferences()[0].service);
    EXPECT_EQ("Time.times.time", constraint.getClasses()[0]);
}

TEST(ConstraintOneOfTest, ClassesMustHaveThreeParts) {
    // Fewer or more than three dot-separated parts throws. A trailing dot adds an empty fourth
    // part, and the empty text has only one part.
    for (const char* bad : {"Time.times", "Time.times.time.x", "Time.times.time.", ""}) {
        ConstraintOneOf constraint;
        EXPECT_THROW(constraint.setClasses(std::vector<std::string>{bad}), Poco::BugcheckException) << bad;
    }
    ConstraintOneOf emptyParts;
    emptyParts.setClasses(std::vector<std::string>{"a..c"});  // an empty middle part still counts
    // With an empty resource part, a path naming only the service matches.
    EXPECT_TRUE(emptyParts.checkUrlPath(Nubo::Command::UrlPath("/A/")));
}

}  // namespace
