#pragma once
// An output stream whose written characters can be read in place.

#include <cstddef>
#include <ostream>
#include <sstream>

namespace Nubo {
namespace Util {

/// Collects everything written to it; `data()` and `size()` give the
/// written characters without copying them. Both are valid until the next
/// write.
class AccessibleStringStream : public std::ostream {
public:
    class AccessibleStringBuf : public std::stringbuf {
    public:
        const char* data() const { return pbase(); }
        std::size_t size() const { return static_cast<std::size_t>(pptr() - pbase()); }
    };

    AccessibleStringStream() : std::ostream(&m_buffer) {}

    const char* data() const { return m_buffer.data(); }
    std::size_t size() const { return m_buffer.size(); }
    const AccessibleStringBuf& buffer() const { return m_buffer; }

private:
    AccessibleStringBuf m_buffer;
};

}  // namespace Util
}  // namespace Nubo
