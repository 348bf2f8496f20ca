#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>

#include "PipeSocket.h"

PipeSocketImpl::PipeSocketImpl() : _readfd(-1), _writefd(-1) {
    int fds[2];
    if (::pipe(fds) != 0) throw Poco::CreateFileException("anonymous pipe");
    _readfd = fds[0];
    _writefd = fds[1];
    // A writer wakes a reader; a full pipe has a wake-up waiting already, so
    // a writer never has to wait for room.
    const int flags = ::fcntl(_writefd, F_GETFL);
    if (flags == -1 || ::fcntl(_writefd, F_SETFL, flags | O_NONBLOCK) == -1) {
        ::close(_readfd);
        ::close(_writefd);
        throw Poco::CreateFileException("anonymous pipe");
    }
    init(AF_UNSPEC);
}

PipeSocketImpl::~PipeSocketImpl() {
    if (_readfd != -1) ::close(_readfd);
    if (_writefd != -1) ::close(_writefd);
    _readfd = _writefd = -1;
    // The read end was the socket descriptor; the base must not close it.
    reset();
}

void PipeSocketImpl::init(int) { reset(_readfd); }

void PipeSocketImpl::close() {
    shutdownReceive();
    shutdownSend();
}

void PipeSocketImpl::shutdownReceive() {
    if (_readfd != -1) {
        ::close(_readfd);
        _readfd = -1;
        reset();
    }
}

void PipeSocketImpl::shutdownSend() {
    if (_writefd != -1) {
        ::close(_writefd);
        _writefd = -1;
    }
}

int PipeSocketImpl::sendBytes(const void* buffer, int length, int) {
    poco_assert(_writefd != -1);
    ssize_t n;
    do {
        n = ::write(_writefd, buffer, static_cast<size_t>(length));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0) throw Poco::WriteFileException("anonymous pipe");
    return static_cast<int>(n);
}

int PipeSocketImpl::receiveBytes(void* buffer, int length, int) {
    poco_assert(_readfd != -1);
    ssize_t n;
    do {
        n = ::read(_readfd, buffer, static_cast<size_t>(length));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw Poco::ReadFileException("anonymous pipe");
    return static_cast<int>(n);
}

int PipeSocketImpl::sendTo(const void* buffer, int length, const Poco::Net::SocketAddress&, int flags) {
    return sendBytes(buffer, length, flags);
}

int PipeSocketImpl::receiveFrom(void* buffer, int length, Poco::Net::SocketAddress&, int flags) {
    return receiveBytes(buffer, length, flags);
}

int PipeSocketImpl::available() {
    int result = 0;
    ioctl(FIONREAD, result);
    return result;
}

void PipeSocketImpl::ioctl(int request, int& argument) {
    if (::ioctl(_readfd, request, &argument) != 0) error();
}

void PipeSocketImpl::ioctl(int request, void* argument) {
    if (::ioctl(_readfd, request, argument) != 0) error();
}

PipeSocket::PipeSocket() : Poco::Net::Socket(new PipeSocketImpl()) {}

PipeSocket::PipeSocket(const Poco::Net::Socket& socket) : Poco::Net::Socket(socket) {
    if (dynamic_cast<PipeSocketImpl*>(impl()) == nullptr)
        throw Poco::InvalidArgumentException("Cannot assign incompatible socket");
}

PipeSocket::PipeSocket(Poco::Net::SocketImpl* impl) : Poco::Net::Socket(impl) {
    if (dynamic_cast<PipeSocketImpl*>(this->impl()) == nullptr)
        throw Poco::InvalidArgumentException("Cannot assign incompatible socket");
}

PipeSocket& PipeSocket::operator=(const Poco::Net::Socket& socket) {
    if (dynamic_cast<PipeSocketImpl*>(socket.impl()) == nullptr)
        throw Poco::InvalidArgumentException("Cannot assign incompatible socket");
    Poco::Net::Socket::operator=(socket);
    return *this;
}

PipeSocket::~PipeSocket() = default;

PipeSocketImpl* PipeSocket::pipeImpl() const { return static_cast<PipeSocketImpl*>(impl()); }

void PipeSocket::connect(const Poco::Net::SocketAddress& address) { pipeImpl()->connect(address); }

void PipeSocket::bind(const Poco::Net::SocketAddress& address, bool reuseAddress) {
    pipeImpl()->bind(address, reuseAddress);
}

void PipeSocket::bind(const Poco::Net::SocketAddress& address, bool reuseAddress, bool reusePort) {
    pipeImpl()->bind(address, reuseAddress, reusePort);
}

int PipeSocket::sendBytes(const void* buffer, int length, int flags) {
    return pipeImpl()->sendBytes(buffer, length, flags);
}

int PipeSocket::receiveBytes(void* buffer, int length, int flags) {
    return pipeImpl()->receiveBytes(buffer, length, flags);
}

int PipeSocket::sendTo(const void* buffer, int length, const Poco::Net::SocketAddress& address, int flags) {
    return pipeImpl()->sendTo(buffer, length, address, flags);
}

int PipeSocket::receiveFrom(void* buffer, int length, Poco::Net::SocketAddress& address, int flags) {
    return pipeImpl()->receiveFrom(buffer, length, address, flags);
}
