/*
 * Pins the format, filtering and routing of log records, read back through ScopedCapture at the
 * level each test needs. It checks the time stamp, the thread tag on Poco threads and the level
 * word, and the filtering by level. It also covers the Fatal records that SetLogLevel and
 * ConfigureLogging write, line splitting in LogStream, the level name and OEM level tables,
 * swapping the logger, and how CompoundLogChannel fans records out to its members.
 */
#include <regex>
#include <string>

#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "Logging/Log.h"
#include "Logging/LogStream.h"
#include "OEMLogOutputChannel.h"

namespace {

using testing_support::CaptureChannel;
using testing_support::ScopedCapture;

using testing_support::writeAt;

TEST(LoggingTest, RecordFromTheFirstThreadHasTimeAndLevelWordOnly) {
    ScopedCapture capture(6);
    writeAt(6, "enqueueDataMessage: Message queue size increased to: 19");
    const auto messages = capture->messages();
    ASSERT_EQ(messages.size(), 1u);
    // The text has the form hh:mm:ss.mmm, then the level word; a record from this thread carries
    // no tid tag.
    EXPECT_TRUE(std::regex_match(
        messages[0].getText(),
        std::regex(R"(\d\d:\d\d:\d\d\.\d{3} Info: enqueueDataMessage: Message queue size increased to: 19)")))
        << messages[0].getText();
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_INFORMATION);
    EXPECT_EQ(messages[0].getSource(), Logging::Log::Logger().name());
}

TEST(LoggingTest, RecordFromAPocoThreadCarriesItsNumberInFourColumns) {
    ScopedCapture capture(8);
    struct Writer : Poco::Runnable {
        void run() override {
            // The id is taken on the new thread itself and read only after join, so no other
            // synchronisation is needed.
            id = Poco::Thread::current()->id();
            writeAt(8, "from a Poco thread");
        }
        int id = 0;
    } writer;
    Poco::Thread thread;
    thread.start(writer);  // a Runnable: Poco's own holder is not seen by TSan
    thread.join();
    const int id = writer.id;
    const auto texts = capture->texts();
    ASSERT_EQ(texts.size(), 1u);
    std::string tid = std::to_string(id);
    // The id is right-aligned in four columns, so 7 becomes "   7", while an id of five or more
    // digits is written as it is.
    tid = std::string(tid.size() < 4 ? 4 - tid.size() : 0, ' ') + tid;
    EXPECT_TRUE(std::regex_match(texts[0], std::regex(R"(\d\d:\d\d:\d\d\.\d{3} tid:)" + tid +
                                                      " Trace: from a Poco thread")))
        << texts[0];
}

TEST(LoggingTest, PrioritiesAboveTheLevelAreNotWritten) {
    ScopedCapture capture(6);
    // At level 6, priority 7 is inactive: a record is written only when its priority number is not
    // above the level.
    EXPECT_TRUE(Logging::Log::IsLogLevelActive(6));
    EXPECT_FALSE(Logging::Log::IsLogLevelActive(7));
    writeAt(7, "debug text");
    writeAt(6, "info text");
    EXPECT_EQ(capture->count("debug text"), 0u);
    EXPECT_EQ(capture->count("Info: info text"), 1u);
}

TEST(LoggingTest, SetLogLevelWritesAFatalRecordWithTheComponent) {
    ScopedCapture capture(8);
    Logging::Log::SetLogLevel(3, "x");
    EXPECT_EQ(Logging::Log::GetLogLevel(), 3);
    Logging::Log::SetLogLevel(6, "");
    // Each SetLogLevel call writes a Fatal record naming the new level and the component, with
    // "unknown" for an empty component. Both records must show, whatever level was set.
    EXPECT_EQ(capture->count(" Fatal: Log level changed to: Error - component: x"), 1u);
    EXPECT_EQ(capture->count(" Fatal: Log level changed to: Information - component: unknown"), 1u);
}

TEST(LoggingTest, EveryConfigureWritesTheLevelRecordAndBuildsNothingNew) {
    ScopedCapture capture(6);
    Logging::CompoundLogChannel* compound = Logging::Log::GetCompoundLogChannel();
    Logging::Log::ConfigureLogging("y");
    // Configuring again must keep the same compound channel, and keep it as the root logger's
    // channel.
    EXPECT_EQ(Logging::Log::GetCompoundLogChannel(), compound);
    EXPECT_EQ(Poco::Logger::root().getChannel().get(), compound);
    EXPECT_EQ(capture->count("Fatal: Current log level after configuration: Information - component: y"), 1u);
    EXPECT_EQ(capture->count("Fatal: Current log level after configuration: Information - component: unknown"), 2u);
}

TEST(LoggingTest, LineEndInsideTheTextStartsARecordWithoutPrefix) {
    ScopedCapture capture(6);
    {
        Logging::LogStream stream(Logging::Log::Logger(), Poco::Message::PRIO_INFORMATION);
        stream.addDefaultOutput(__FILE__, __LINE__) << "Info: first\nsecond";
    }  // the destructor ends the unfinished line
    const auto texts = capture->texts();
    ASSERT_EQ(texts.size(), 2u);
    // The line end splits the text into two records. Only the first gets the time and level
    // prefix, and the second is exactly "second".
    EXPECT_NE(texts[0].find("Info: first"), std::string::npos);
    EXPECT_EQ(texts[1], "second");
}

TEST(LoggingTest, LevelTexts) {
    struct Row {
        int priority;
        const char* name;
        const char* word;
        unsigned int oemLevel;
    };
    // Priorities 0 and 9, outside 1 to 8, give "unknown", no level word and OEM level 0.
    const Row rows[] = {
        {1, "Fatal", "Fatal: ", 224},     {2, "Critical", "Critical: ", 224}, {3, "Error", "Error: ", 192},
        {4, "Warning", "Warning: ", 160}, {5, "Notice", "Notice: ", 96},      {6, "Information", "Info: ", 128},
        {7, "Debug", "Debug: ", 64},      {8, "Trace", "Trace: ", 32},        {0, "unknown", "", 0},
        {9, "unknown", "", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Logging::Log::logLevelToString(row.priority), row.name) << row.priority;
        EXPECT_EQ(Logging::Log::levelWord(row.priority), row.word) << row.priority;
        EXPECT_EQ(OEMLogOutputChannel::oemLevelOf(row.priority), row.oemLevel) << row.priority;
    }
}

TEST(LoggingTest, ComponentNames) {
    EXPECT_EQ(Logging::Log::getComponentIdent_SR(), "service-registry");
    EXPECT_EQ(Logging::Log::getComponentIdent_CS(), "car-service");
    EXPECT_EQ(Logging::Log::getComponentIdent_MockService(), "mock-service");
    EXPECT_EQ(Logging::Log::getComponentIdent_HmiSimu(), "hmi-simu");
    EXPECT_EQ(Logging::Log::getComponentIdent_SystemServiceProv(), "system-service-provider");
}

TEST(LoggingTest, LibraryLoggerTakesTheRememberedLevelAndCanBeHandedBack) {
    ScopedCapture capture(5);
    Poco::AutoPtr<Poco::Logger> own(&Poco::Logger::get("nubo-test"), true);
    own->setLevel(1);
    // The capture's level of 5 replaces the 1 set on the new logger when it is adopted with true.
    // Handing over an empty pointer goes back to the root logger.
    Logging::Log::SetLogger(own, true);
    EXPECT_EQ(&Logging::Log::Logger(), own.get());
    EXPECT_EQ(own->getLevel(), 5);
    Poco::AutoPtr<Poco::Logger> none;
    Logging::Log::SetLogger(none, false);
    EXPECT_EQ(&Logging::Log::Logger(), &Poco::Logger::root());
}

TEST(CompoundLogChannelTest, MembersReceiveEachRecordInOrderOfAdding) {
    Poco::AutoPtr<Logging::CompoundLogChannel> compound(new Logging::CompoundLogChannel());
    Poco::AutoPtr<CaptureChannel> a(new CaptureChannel()), b(new CaptureChannel());
    // A channel added twice gets every record twice, in order of adding.
    compound->addChannel(a);
    compound->addChannel(b);
    compound->addChannel(a);
    compound->log(Poco::Message("src", "one", Poco::Message::PRIO_ERROR));
    EXPECT_EQ(a->texts().size(), 2u);
    EXPECT_EQ(b->texts().size(), 1u);

    compound->removeChannel(a);  // the first of the two
    ASSERT_EQ(compound->size(), 2u);
    EXPECT_EQ((*compound)[0].get(), b.get());
    // Removing a channel that was never added leaves the members as they were.
    compound->removeChannel(Poco::AutoPtr<Poco::Channel>(new CaptureChannel()));
    EXPECT_EQ(compound->size(), 2u);
}

}  // namespace
