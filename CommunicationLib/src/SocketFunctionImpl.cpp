/*
 * Thin wrappers over the POSIX socket calls, so socket code reaches accept, recv, send and close
 * through one class. getPeerInformation returns the peer's IPv4 address as text, together with its
 * port.
 */
#include "Nubo/Net/SocketFunctionImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "NetLog.h"

namespace Nubo {
namespace Net {

int SocketFunctionImpl::accept(int fd, sockaddr* address, socklen_t* length) { return ::accept(fd, address, length); }

ssize_t SocketFunctionImpl::recv(int fd, void* buffer, size_t size, int flags) {
    return ::recv(fd, buffer, size, flags);
}

ssize_t SocketFunctionImpl::send(int fd, const void* data, size_t length, int flags) {
    return ::send(fd, data, length, flags);
}

int SocketFunctionImpl::close(int fd) { return ::close(fd); }

std::pair<std::string, unsigned short> SocketFunctionImpl::getPeerInformation(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    // A failed call or a non-IPv4 peer yields an empty address and port 0.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || storage.ss_family != AF_INET) {
        NET_LOG(4, "Could not get peer address.");
        return {std::string(), 0};
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    // ntohs turns the port from network into host byte order.
    return {text, ntohs(in->sin_port)};
}

}  // namespace Net
}  // namespace Nubo
