#include "hora/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hora {

void openClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int fd = ::open("/dev/null", O_RDWR);
        if (fd == -1) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot open /dev/null as descriptor " + std::to_string(stream));
        }
        // open() returns the lowest free number, which is this one since the
        // lower ones are open by now; move it all the same if it is not.
        if (fd != stream) {
            const bool moved = ::dup2(fd, stream) == stream;
            const int error = errno;
            ::close(fd);
            if (!moved) {
                throw std::system_error(error, std::generic_category(),
                                        "cannot open /dev/null as descriptor " + std::to_string(stream));
            }
        }
    }
}

}  // namespace hora
