#pragma once
// Thin wrappers of the system's socket calls.

#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/types.h>

namespace Nubo {
namespace Net {

class SocketFunctionImpl {
public:
    SocketFunctionImpl() = delete;

    static int accept(int fd, sockaddr* address, socklen_t* length);
    static ssize_t recv(int fd, void* buffer, size_t size, int flags);
    static ssize_t send(int fd, const void* data, size_t length, int flags);
    static int close(int fd);
    /// The peer's IPv4 address text and port; empty and 0 when the system
    /// cannot tell them.
    static std::pair<std::string, unsigned short> getPeerInformation(int fd);
};

}  // namespace Net
}  // namespace Nubo
