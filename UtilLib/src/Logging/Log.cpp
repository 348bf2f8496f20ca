/*
 * Keeps the process-wide logging setup. Records go to Poco's root logger until SetLogger installs
 * another. A remembered level is applied to whichever logger becomes current. A compound channel,
 * built on the first ConfigureLogging, forwards records to an OEMLogOutputChannel. Logger() reads
 * the current logger without a lock, while changes to the setup take configLock. A priority passes
 * the level test when its number is at most the logger's level, so lower numbers are more severe.
 */
#include "Logging/Log.h"

#include <atomic>

#include <Poco/Mutex.h>

#include "Logging/CompoundLogChannel.h"
#include "Logging/LogRecord.h"
#include "OEMLogOutputChannel.h"

namespace Logging {
namespace {

struct State {
    Poco::FastMutex configLock;
    Poco::AutoPtr<Poco::Logger> libraryLogger;
    // Read without the lock by Logger(); libraryLogger holds the reference that keeps this pointer
    // valid.
    std::atomic<Poco::Logger*> current{nullptr};
    Poco::AutoPtr<CompoundLogChannel> compound;
    // Reapplied by ConfigureLogging and SetLogger, so a level set earlier survives a change of
    // logger; 6 is "Information" in logLevelToString.
    std::atomic<int> rememberedLevel{6};
    bool configured = false;
};

// Never destroyed: records may still be written while other static objects
// are torn down at process exit.
State& state() {
    static State* s = new State();
    return *s;
}

/// Poco's root logger, looked up once: `Poco::Logger::root` takes the lock
/// of Poco's logger registry, and every level test of every record would
/// take it. The reference held here keeps the logger (and its channel) also
/// after Poco's registry released it at process exit.
Poco::Logger& rootLogger() {
    static Poco::Logger* root = [] {
        Poco::Logger& logger = Poco::Logger::root();
        logger.duplicate();
        return &logger;
    }();
    return *root;
}

std::string componentText(const std::string& component) {
    return component.empty() ? std::string("unknown") : component;
}

}  // namespace

// The acquire load pairs with the release store in SetLogger, so a reader that sees the new logger
// also sees what was written to it before the store.
Poco::Logger& Log::Logger() {
    Poco::Logger* logger = state().current.load(std::memory_order_acquire);
    return logger != nullptr ? *logger : rootLogger();
}

int Log::GetLogLevel() { return Logger().getLevel(); }

// With level 6, priorities 1 to 6 pass and Debug (7) is dropped.
bool Log::IsLogLevelActive(int priority) { return priority <= GetLogLevel(); }

void Log::SetLogLevel(int level, const std::string& component) {
    Logger().setLevel(level);
    state().rememberedLevel = level;
    if (IsLogLevelActive(1)) {
        NUBO_LOG(1, "Fatal: Log level changed to: " + logLevelToString(level) +
                        " - component: " + componentText(component));
    }
}

void Log::ConfigureLogging(const std::string& component) {
    State& s = state();
    Poco::FastMutex::ScopedLock lock(s.configLock);
    // Only the first call builds and attaches the channel; later calls only write the
    // announcement.
    if (!s.configured) {
        s.compound = new CompoundLogChannel();
        s.compound->addChannel(Poco::AutoPtr<Poco::Channel>(new OEMLogOutputChannel()));
        rootLogger().setChannel(s.compound);
        rootLogger().setLevel(s.rememberedLevel.load());
        s.configured = true;
    }
    if (IsLogLevelActive(1)) {
        NUBO_LOG(1, "Fatal: Current log level after configuration: " +
                        logLevelToString(GetLogLevel()) + " - component: " +
                        componentText(component));
    }
}

CompoundLogChannel* Log::GetCompoundLogChannel() {
    // Configures first, so the returned channel is never null.
    ConfigureLogging(std::string());
    Poco::FastMutex::ScopedLock lock(state().configLock);
    return state().compound.get();
}

void Log::SetLogger(Poco::AutoPtr<Poco::Logger>& logger, bool) {
    State& s = state();
    {
        Poco::FastMutex::ScopedLock lock(s.configLock);
        s.libraryLogger = logger;
        s.current.store(logger.get(), std::memory_order_release);
    }
    Logger().setLevel(s.rememberedLevel.load());
}

std::string Log::logLevelToString(int priority) {
    static const char* const names[] = {"Fatal", "Critical", "Error", "Warning",
                                        "Notice", "Information", "Debug", "Trace"};
    // For example, 4 gives "Warning"; anything outside 1 to 8 gives "unknown".
    if (priority < 1 || priority > 8) return "unknown";
    return names[priority - 1];
}

std::string Log::levelWord(int priority) {
    static const char* const words[] = {"Fatal: ", "Critical: ", "Error: ", "Warning: ",
                                        "Notice: ", "Info: ", "Debug: ", "Trace: "};
    if (priority < 1 || priority > 8) return std::string();
    return words[priority - 1];
}

std::string Log::getComponentIdent_SR() { return "service-registry"; }
std::string Log::getComponentIdent_CS() { return "car-service"; }
std::string Log::getComponentIdent_MockService() { return "mock-service"; }
std::string Log::getComponentIdent_HmiSimu() { return "hmi-simu"; }
std::string Log::getComponentIdent_SystemServiceProv() { return "system-service-provider"; }

}  // namespace Logging
