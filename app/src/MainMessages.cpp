/*
 * Names the main loop's message types and prints the two main-loop messages that carry data. Each
 * print lets printHead write the common opening, then appends its own fields and the closing
 * parenthesis that ends the record.
 */
#include "hora/ComponentStateChangedMessage.h"
#include "hora/MessageTypeMain.h"
#include "hora/SignalReceivedMessage.h"

namespace hora {

const char* messageTypeName(MessageTypeMain type) {
    switch (type) {
        case MessageTypeMain::UNKNOWN: return "UNKNOWN";
        case MessageTypeMain::STOP: return "STOP";
        case MessageTypeMain::SIGNAL_RECEIVED: return "SIGNAL_RECEIVED";
        case MessageTypeMain::SUSPEND_SLEEP_REQUEST: return "SUSPEND_SLEEP_REQUEST";
        case MessageTypeMain::SUSPEND_WAKE_REQUEST: return "SUSPEND_WAKE_REQUEST";
        case MessageTypeMain::INTERNAL_RESTART_REQUEST: return "INTERNAL_RESTART_REQUEST";
        case MessageTypeMain::COMPONENT_STATE_CHANGE_REQUEST: return "COMPONENT_STATE_CHANGE_REQUEST";
    }
    // Reached only for a value outside the listed enumerators; callers then get a null pointer and
    // must not stream it unchecked.
    return nullptr;
}

SignalReceivedMessage::SignalReceivedMessage(zd::Signal signal)
    : zd::Message<MessageTypeMain>(MessageTypeMain::SIGNAL_RECEIVED), signal_(signal) {}

void SignalReceivedMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    // The trailing ")" closes the parenthesis printHead left open.
    stream << " signal=" << signal_ << ")";
}

ComponentStateChangedMessage::ComponentStateChangedMessage(std::uint32_t sequenceNumber,
                                                           std::uint8_t componentState)
    : zd::Message<MessageTypeMain>(MessageTypeMain::COMPONENT_STATE_CHANGE_REQUEST),
      sequenceNumber_(sequenceNumber),
      componentState_(componentState) {}

void ComponentStateChangedMessage::print(zd::log::LogStream& stream) const {
    printHead(stream);
    // The byte is widened to unsigned int, so overload resolution picks the unsigned-int output
    // instead of one for a character type.
    stream << " seqNmbr=" << sequenceNumber_ << " compState=" << static_cast<unsigned int>(componentState_) << ")";
}

}  // namespace hora

