// The NuBo library's records in the application's log.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <Poco/AutoPtr.h>

#include "HORAservicenubo/LogChannel.h"
#include "RecordingLogger.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

// Priorities 1 to 8 each map to one logger level, with 2 and 3 both giving ERROR and 5 and 6 both
// giving INFO; 0 and 9 lie outside that range and must leave no record at all.
TEST(LogChannel, PriorityChoosesTheLoggerOperation) {
    struct Case {
        int priority;
        std::optional<Level> expect;
    };
    const Case cases[] = {{1, Level::FATAL}, {2, Level::ERROR},   {3, Level::ERROR}, {4, Level::WARN},
                          {5, Level::INFO},  {6, Level::INFO},    {7, Level::DEBUG}, {8, Level::VERBOSE},
                          {0, std::nullopt}, {9, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        // A fresh logger for each case, so records() holds only what this one message produced.
        auto logger = std::make_shared<RecordingLogger>();
        Poco::AutoPtr<HORAservicenubo::LogChannel> channel(new HORAservicenubo::LogChannel(logger));
        channel->log(Poco::Message("source", "Warning: the text",
                                   static_cast<Poco::Message::Priority>(c.priority), "File.cpp", 12));
        if (c.expect) {
            // Only the level and the message text are recorded: the source, file and line passed
            // above never appear in the record.
            EXPECT_EQ((std::vector<std::pair<Level, std::string>>{{*c.expect, "Warning: the text"}}),
                      logger->records());
        } else {
            EXPECT_TRUE(logger->records().empty());
        }
    }
}

}  // namespace
}  // namespace hora::test
