#pragma once
// Per-element descriptions that a generated service binding supplies by
// specialising these templates for its element tag types.
//
//   Service_traits<S>:  interface_name (const char*), description()
//   Event_traits<E>:    event_index, sample_type (std::vector<T>),
//                       deserialize(const uint8_t*, const uint8_t*) -> sample_type,
//                       trace_data(const sample_type&) -> nlohmann::json (the "2_data" object)
//   Method_traits<M>:   method_index, result_type,
//                       serialize(std::vector<uint8_t>&, const Args&...),
//                       deserialize(const uint8_t*, const uint8_t*) -> result_type,
//                       request_trace_data(const Args&...), response_trace_data(const result_type&),
//                       GetApplicationErrorExceptionPtr(unsigned char, const std::vector<unsigned char>&)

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
