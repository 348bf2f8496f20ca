/*
 * Writes one log record through the library logger, with a source prefix and the level word, and
 * turns the exception currently being handled into text.
 */
#include "ServiceLog.h"

#include <exception>

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include "Logging/LogStream.h"

namespace Nubo {
namespace Service {
namespace detail {

void writeServiceLog(int priority, const char* source, int line, const std::string& text) {
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(source, line) << Logging::Log::levelWord(priority) << text << std::endl;
}

}  // namespace detail

std::string handledExceptionText() {
    try {
        // Rethrows the exception being handled so that the handlers below can tell its type.
        // Called when no exception is being handled, the rethrow ends the program through
        // std::terminate.
        throw;
    } catch (const Poco::Exception& e) {
        return e.displayText();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace Service
}  // namespace Nubo
