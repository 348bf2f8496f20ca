/*
 * Forwards Poco log messages to the module's logger, mapping each Poco priority onto a logger
 * level: critical joins error, notice joins info, and trace goes to verbose.
 */
#include "HORAservicenubo/LogChannel.h"

namespace HORAservicenubo {

void LogChannel::log(const Poco::Message& message) {
    // Without a logger, every message is dropped.
    if (!logger) return;
    const std::string& text = message.getText();
    switch (message.getPriority()) {
        case Poco::Message::PRIO_FATAL: logger->fatal(text); break;
        case Poco::Message::PRIO_CRITICAL:
        case Poco::Message::PRIO_ERROR: logger->error(text); break;
        case Poco::Message::PRIO_WARNING: logger->warning(text); break;
        case Poco::Message::PRIO_NOTICE:
        case Poco::Message::PRIO_INFORMATION: logger->info(text); break;
        case Poco::Message::PRIO_DEBUG: logger->debug(text); break;
        case Poco::Message::PRIO_TRACE: logger->verbose(text); break;
        default: break;
    }
}

}  // namespace HORAservicenubo
