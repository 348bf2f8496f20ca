#pragma once
// A message of one module, typed by that module's message-type enumeration.

#include <type_traits>

#include "zd/MessageCommon.h"
#include "zd/log/LogStream.h"

namespace zd {

/// Name of a message type for log output, or nullptr when the value has no
/// name (it is then printed as its number). Each module declares an overload
/// `const char* messageTypeName(MyMessageType)` next to its enumeration; it is
/// found by argument-dependent lookup. This fallback names nothing.
template <typename T>
const char* messageTypeName(T) {
    return nullptr;
}

/// Writes "type=<name>" (or the number) as used inside message prints.
template <typename T>
void printMessageType(log::LogStream& stream, T type) {
    const char* name = messageTypeName(type);
    if (name != nullptr) {
        stream << "type=" << name;
    } else {
        stream << "type=" << static_cast<unsigned int>(static_cast<std::underlying_type_t<T>>(type));
    }
}

/// `T` is an 8-bit enumeration in which 0 is UNKNOWN and 1 is STOP.
/// Messages live in a std::unique_ptr from creation to deletion.
template <typename T>
class Message : public MessageCommon {
public:
    explicit Message(T type, MessagePriority priority = MessagePriority::NORMAL)
        : MessageCommon(priority), type_(type) {}

    T getType() const { return type_; }

    /// Message(type=<name> id=<id>). Messages with data of their own write
    /// the same up to the identifier, then " key=value" per field, then ")".
    void print(log::LogStream& stream) const override {
        printHead(stream);
        stream << ")";
    }

protected:
    /// Writes "Message(type=<name> id=<id>" without the closing parenthesis.
    void printHead(log::LogStream& stream) const {
        stream << "Message(";
        printMessageType(stream, type_);
        stream << " ";
        MessageCommon::print(stream);
    }

private:
    const T type_;
};

}  // namespace zd
