#pragma once
// An anonymous POSIX pipe presented as a Poco socket, so that a socket
// reactor can watch it: writing one byte wakes a reactor that polls it.

#include <Poco/Net/Socket.h>
#include <Poco/Net/SocketImpl.h>

/// The implementation's descriptor is the pipe's read end; sending writes to
/// the write end. Operations that only make sense for network sockets run on
/// the read end and fail as the system refuses them.
///
/// Thread safety: one writer and one reader may use the pipe at once; closing
/// while another thread sends or receives is not supported.
class PipeSocketImpl : public Poco::Net::SocketImpl {
public:
    /// Throws `Poco::CreateFileException` "anonymous pipe" when no pipe can be
    /// made.
    PipeSocketImpl();

    void close() override;
    void shutdownReceive() override;
    void shutdownSend() override;
    /// Writes what the pipe takes now, retrying on EINTR: never waits, and
    /// returns 0 when the pipe is full. Throws `Poco::WriteFileException`
    /// "anonymous pipe" on other failures.
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    /// Reads (blocking while the pipe is empty and a writer is open); 0 at end
    /// of file. Throws `Poco::ReadFileException` "anonymous pipe" on failures.
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    int sendTo(const void* buffer, int length, const Poco::Net::SocketAddress& address, int flags = 0) override;
    int receiveFrom(void* buffer, int length, Poco::Net::SocketAddress& address, int flags = 0) override;
    /// Bytes waiting in the pipe.
    int available() override;

    void ioctl(int request, int& argument);
    void ioctl(int request, void* argument);

protected:
    ~PipeSocketImpl() override;
    void init(int addressFamily) override;

private:
    int _readfd;
    int _writefd;
};

/// A socket that always holds a `PipeSocketImpl`.
class PipeSocket : public Poco::Net::Socket {
public:
    PipeSocket();
    /// Accept only a socket whose implementation is a `PipeSocketImpl`;
    /// otherwise `Poco::InvalidArgumentException` "Cannot assign incompatible
    /// socket".
    PipeSocket(const Poco::Net::Socket& socket);
    explicit PipeSocket(Poco::Net::SocketImpl* impl);
    PipeSocket& operator=(const Poco::Net::Socket& socket);
    ~PipeSocket() override;

    void connect(const Poco::Net::SocketAddress& address);
    void bind(const Poco::Net::SocketAddress& address, bool reuseAddress = false);
    void bind(const Poco::Net::SocketAddress& address, bool reuseAddress, bool reusePort);
    int sendBytes(const void* buffer, int length, int flags = 0);
    int receiveBytes(void* buffer, int length, int flags = 0);
    int sendTo(const void* buffer, int length, const Poco::Net::SocketAddress& address, int flags = 0);
    int receiveFrom(void* buffer, int length, Poco::Net::SocketAddress& address, int flags = 0);

private:
    PipeSocketImpl* pipeImpl() const;
};
