#pragma once
// Per-element descriptions that a generated service binding supplies by
// defining these templates for its element tag types.
//
//   Service_traits<S>:  interface_name (const char*), description()
//   Event_traits<E>:    event_index, sample_type,
//                       deserialize(std::vector<uint8_t>) -> sample_type (throws std::exception)
//   Method_traits<M>:   method_index,
//                       serialize(std::vector<uint8_t>&, const Args&...),
//                       deserialize(std::vector<uint8_t>) -> result,
//                       GetApplicationErrorExceptionPtr(unsigned char, const std::vector<unsigned char>&)
// Samples, arguments and results are traced in their trace form.

#include <exception>
#include <string>

namespace ac {
namespace com {
namespace cpp_binding {

template <class S>
struct Service_traits;
template <class E>
struct Event_traits;
template <class M>
struct Method_traits;

/// "Exception: " and the text of a std::exception; other exception types
/// leave the function.
inline std::string to_string(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const char* what = e.what();
        return std::string("Exception: ") + (what ? what : "what() returned null ptr");
    }
}

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
