#pragma once
// Bounds-checked reading over a received payload.
//
// Threading: one object per read, used by one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ac {
namespace com {

class Read_buffer {
public:
    /// The buffer refers to `data`, which must outlive it. Reading starts at 0.
    explicit Read_buffer(const std::vector<std::uint8_t>& data) noexcept : data_(data) {}

    /// Copies `n` bytes to `dst` and advances. Throws std::out_of_range when
    /// fewer than `n` bytes are left, std::invalid_argument for a null `dst`.
    void read_bytes(std::size_t n, void* dst);
    /// Advances by `n` bytes; std::out_of_range past the end.
    void skip(std::size_t n);
    /// Moves to an absolute offset; std::out_of_range past the end.
    void seek_to(std::size_t offset);
    /// Throws std::out_of_range unless `n` more bytes can be read; lets a
    /// caller check a received length before allocating for it.
    void require(std::size_t n) const;

    std::size_t offset() const noexcept { return pos_; }
    std::size_t size() const noexcept { return data_.size(); }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }
    bool at_end() const noexcept { return pos_ >= data_.size(); }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t pos_ = 0;
};

}  // namespace com
}  // namespace ac
