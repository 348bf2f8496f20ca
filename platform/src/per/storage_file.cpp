#include "per/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "ara/per/key_value_storage.h"

namespace ara {
namespace per {
namespace detail {

namespace {
// Failures of the file system that stay until someone changes the files or
// their rights; repeating the call is pointless.
bool isPermanent(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case ENXIO:
        case EEXIST:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    const std::system_error error(errno, std::generic_category(), what + " '" + path + "'");
    if (isPermanent(error.code().value())) throw PermanentStorageError(error.what());
    throw error;
}

/// Closes the descriptor on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    /// Closes now, reporting the error a delayed write may give.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void writeAll(int fd, const std::string& contents, const std::string& path) {
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path);
        }
        written += static_cast<size_t>(n);
    }
}
}  // namespace

void CreateDirectories(const std::string& path) {
    std::string partial;
    size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create directory", partial);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail("cannot access directory", path);
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        fail("not a directory", path);
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize) {
    // O_NONBLOCK: opening a fifo for reading would otherwise wait for a
    // writer; it changes nothing for a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot open", path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot access", path);
    if (!S_ISREG(info.st_mode)) throw PermanentStorageError("'" + path + "' is not a regular file");
    const auto tooLarge = [&] {
        return PermanentStorageError("'" + path + "' is larger than " + std::to_string(maxSize) + " bytes");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) throw tooLarge();
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
        // The size can grow after fstat, or be reported as 0 by special file
        // systems: the limit holds for what is read too.
        if (contents.size() > maxSize) throw tooLarge();
    }
    return contents;
}

void ReplaceFileDurably(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".tmp";
    {
        // A leftover temporary is ours to remove; creating the new one
        // exclusively means it is never a fifo to block on nor a link that
        // leads the write elsewhere.
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) fail("cannot remove", temporary);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) fail("cannot create", temporary);
        try {
            writeAll(fd.get(), contents, temporary);
            if (::fsync(fd.get()) != 0) fail("cannot flush", temporary);
            if (fd.close() != 0) fail("cannot close", temporary);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("cannot replace", path);
    }
    const std::string directory = parentOf(path);
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) fail("cannot flush directory", directory);
}

}  // namespace detail
}  // namespace per
}  // namespace ara
