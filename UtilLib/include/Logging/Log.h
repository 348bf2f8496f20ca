#pragma once
// The NuBo library's logging facade over the Poco logging framework.

#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>

namespace Logging {

class CompoundLogChannel;

/// Process-wide logging state of the library (static members only).
///
/// A call site tests `IsLogLevelActive` for its priority, builds a
/// `Logging::LogStream` on `Logger()`, writes `addDefaultOutput`, the level
/// word of the priority ("Info: " and so on), the text and a line end.
/// The library logger and the level are set during start-up, before other
/// threads log; records may be written from any thread.
class Log {
public:
    Log() = delete;

    /// The library logger when one is set, otherwise Poco's root logger.
    static Poco::Logger& Logger();
    static int GetLogLevel();
    /// True when `priority` is at most the level of `Logger()`.
    static bool IsLogLevelActive(int priority);
    /// Sets and remembers the level; writes "Fatal: Log level changed to:
    /// <level> - component: <component or unknown>" at priority 1.
    static void SetLogLevel(int level, const std::string& component);
    /// The first time: builds the compound channel with the OEM output
    /// channel as its first member and makes it the root logger's channel
    /// with the remembered level. Every time: writes "Fatal: Current log
    /// level after configuration: ..." at priority 1.
    static void ConfigureLogging(const std::string& component);
    /// Configures logging when needed (see `ConfigureLogging`, with an
    /// empty component) and returns the compound channel.
    static CompoundLogChannel* GetCompoundLogChannel();
    /// Makes `logger` the library logger (null gives the role back to the
    /// root logger) and gives it the remembered level. The flag has no
    /// effect.
    static void SetLogger(Poco::AutoPtr<Poco::Logger>& logger, bool unused);
    /// "Fatal" ... "Trace" for priorities 1 to 8, "unknown" otherwise.
    static std::string logLevelToString(int priority);
    /// The level word that begins a record ("Info: "), empty when none.
    static std::string levelWord(int priority);

    static std::string getComponentIdent_SR();
    static std::string getComponentIdent_CS();
    static std::string getComponentIdent_MockService();
    static std::string getComponentIdent_HmiSimu();
    static std::string getComponentIdent_SystemServiceProv();
};

}  // namespace Logging
