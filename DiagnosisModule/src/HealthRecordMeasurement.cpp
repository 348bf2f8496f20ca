/*
 * Serializes status events into health-record bytes in big-endian order. Each entry holds the
 * service id, the method id for error and implausible events, the server address bytes and the
 * port. The entry count is capped to fit one byte.
 */
#include "hora/diag/HealthRecordMeasurement.h"

namespace hora {
namespace diag {

namespace {

// Big-endian: 0x8001 becomes 0x80, 0x01.
void append16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

void appendServer(std::vector<unsigned char>& out, const zd::net::IpAddress& address, zd::net::Port port) {
    // All bytes of the address container are copied, so the entry length follows the address size.
    out.insert(out.end(), address.address.begin(), address.address.end());
    append16(out, port);
}

}  // namespace

void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceTimeoutEvent& event) {
    append16(out, event.serviceId);
    appendServer(out, event.serverIpAddress, event.serverPort);
}

void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceErrorEvent& event) {
    append16(out, event.serviceId);
    append16(out, event.methodId);
    appendServer(out, event.serverIpAddress, event.serverPort);
}

void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceImplausibleEvent& event) {
    append16(out, event.serviceId);
    append16(out, event.methodId);
    appendServer(out, event.serverIpAddress, event.serverPort);
}

// Caps the count at the largest value of one byte: 300 gives 255, 7 stays 7.
unsigned char healthRecordCount(std::uint32_t elements) {
    return static_cast<unsigned char>(elements > 255 ? 255 : elements);
}

}  // namespace diag
}  // namespace hora
