/*
 * Reads and moves the position over a byte sequence with bounds checks. Each call checks against
 * remaining() or the size before pos_ changes, so a call that throws leaves the position where it
 * was.
 */
#include "ac/com/Read_buffer.h"

#include <cstring>
#include <stdexcept>

namespace ac {
namespace com {

void Read_buffer::require(std::size_t n) const {
    if (n > remaining()) {
        throw std::out_of_range("Read beyond the end of the data buffer");
    }
}

void Read_buffer::read_bytes(std::size_t n, void* dst) {
    require(n);
    // This runs after require, so reading zero bytes into a null destination succeeds.
    if (n == 0) {
        return;
    }
    if (dst == nullptr) {
        throw std::invalid_argument("destination cannot be NULL");
    }
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
}

void Read_buffer::skip(std::size_t n) {
    require(n);
    pos_ += n;
}

void Read_buffer::seek_to(std::size_t offset) {
    // An offset equal to the size is allowed and puts the position at the end.
    if (offset > data_.size()) {
        throw std::out_of_range("Seek beyond the end of the data buffer");
    }
    pos_ = offset;
}

}  // namespace com
}  // namespace ac
