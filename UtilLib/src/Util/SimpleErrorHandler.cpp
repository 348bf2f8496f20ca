/*
 * Sends Poco thread errors to the log. Connection resets and refusals are logged at level 7 as
 * debug and go no further. Every other exception is logged at level 3 as an error and then passed
 * on to Poco's base ErrorHandler.
 */
#include "Nubo/Util/SimpleErrorHandler.h"

#include <Poco/Net/NetException.h>

#include "Logging/Log.h"
#include "Logging/LogRecord.h"

namespace Nubo {
namespace Util {

void SimpleErrorHandler::exception(const Poco::Exception& exc) {
    if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&exc) != nullptr) {
        NUBO_LOG(7, "Debug: ConnectionResetException: " + exc.displayText());
        return;
    }
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&exc) != nullptr) {
        NUBO_LOG(7, "Debug: ConnectionRefusedException: " + exc.displayText());
        return;
    }
    NUBO_LOG(3, "Error: SimpleErrorHandler caught " + exc.displayText());
    Poco::ErrorHandler::exception(exc);
}

}  // namespace Util
}  // namespace Nubo
