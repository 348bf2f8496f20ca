// The trace target: level gating before anything is built, the text handed
// to the log, and what replaces a record that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/log/target/Dlt.h"
#include "ara/log/testing.h"
#include "krg/services/time/datatypes/DT_times_struct.h"

namespace {

namespace inc = ac::com::cpp_binding::log::incidents;
using ac::com::log::target::Dlt;
using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;

// Counts calls of the `to_json` for `Counted`; the first test sets it to zero before tracing, so
// the checks see only that test's conversions.
int g_conversions = 0;

/// A data element that counts how often it is turned into JSON.
struct Counted {};
// nlohmann finds this free `to_json` by argument-dependent lookup, so each conversion of one
// `Counted` element raises the counter by exactly one.
void to_json(nlohmann::json& j, const Counted&) {
    ++g_conversions;
    j = "counted";
}

/// A data element whose conversion fails.
struct Failing {};
// Lets a test see what the target does when building the JSON of a record throws.
void to_json(nlohmann::json&, const Failing&) { throw std::runtime_error("no"); }

// Every test logs under the context "BIND", and `capture.records("BIND")` reads back only that
// context.
const ara::log::Logger& logger() { return ara::log::CreateLogger("BIND", "binding traces"); }

TEST(TraceTarget, NothingIsBuiltWhileTheLevelIsOff) {
    ScopedThreshold threshold(LogLevel::kInfo);
    LogCapture capture;
    Dlt dlt(logger());
    g_conversions = 0;

    // With the threshold at Info, an `Event_update_tx` trace is neither converted nor written, so
    // its level sits below Info and the gate is checked before any element is turned into JSON.
    dlt.trace(inc::Event_update_tx{1}, std::vector<Counted>(3));
    EXPECT_EQ(g_conversions, 0);
    EXPECT_TRUE(capture.records("BIND").empty());

    // `Find_service_result` passes the Info gate: each of the two elements is converted once, and
    // exactly one Info record results.
    dlt.trace(inc::Find_service_result{{"svc", "1"}}, std::vector<Counted>(2));
    EXPECT_EQ(g_conversions, 2);
    ASSERT_EQ(capture.records("BIND").size(), 1u);
    EXPECT_EQ(capture.records("BIND")[0].level, LogLevel::kInfo);
}

TEST(TraceTarget, RecordsThatCannotBeWritten) {
    ScopedThreshold threshold(LogLevel::kVerbose);
    LogCapture capture;
    Dlt dlt(logger());

    krg::services::time::datatypes::DT_times_struct record;
    // The literal is split because the hex escape would otherwise also take in the `4`; the date
    // holds a byte that is not valid UTF-8.
    record.date = std::string("20\xFF" "4");
    dlt.trace(inc::Event_update_tx{1}, std::vector<decltype(record)>{record});
    dlt.trace(inc::Event_update_tx{1}, std::vector<Failing>(1));

    const auto records = capture.records("BIND");
    // Of the two traces, the one whose conversion throws leaves no record, while the bad text
    // yields one Debug record whose text starts with the JSON library's type_error 316 message.
    ASSERT_EQ(records.size(), 1u) << "a record that cannot be built writes nothing";
    EXPECT_EQ(records[0].level, LogLevel::kDebug);
    // `rfind(prefix, 0) == 0` holds only when the text begins with the prefix.
    EXPECT_EQ(records[0].text.rfind("[json.exception.type_error.316] invalid UTF-8 byte", 0), 0u)
        << records[0].text;
}

TEST(TraceTarget, TextAndLevelHandedToTheLog) {
    ScopedThreshold threshold(LogLevel::kVerbose);
    LogCapture capture;
    Dlt dlt(logger());
    struct Case {
        int level;
        LogLevel written;
    };
    // Levels 1 to 6 are written as Fatal through Verbose; 0 and 7, outside that range, are written
    // as Debug.
    const Case cases[] = {{1, LogLevel::kFatal}, {2, LogLevel::kError}, {3, LogLevel::kWarn}, {4, LogLevel::kInfo},
                          {5, LogLevel::kDebug}, {6, LogLevel::kVerbose}, {0, LogLevel::kDebug}, {7, LogLevel::kDebug}};
    for (const Case& c : cases) {
        dlt.trace_impl("text " + std::to_string(c.level), static_cast<LogLevel>(c.level));
    }
    // Empty text writes nothing, even at Fatal, so the count below still equals the eight cases.
    dlt.trace_impl("", LogLevel::kFatal);

    const auto records = capture.records("BIND");
    ASSERT_EQ(records.size(), sizeof(cases) / sizeof(cases[0]));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text, "text " + std::to_string(cases[i].level));
        EXPECT_EQ(records[i].level, cases[i].written) << "level " << cases[i].level;
    }
}

}  // namespace
