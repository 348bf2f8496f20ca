#pragma once
// Runs a callout into the application. A callout must not throw: if it does
// (an empty std::function throws std::bad_function_call), `on_exception` runs
// and the process ends with std::terminate.

#include <exception>
#include <utility>

namespace ac {
namespace com {

template <class Callout, class OnException, class... Args>
void apply_callout_with_on_exception(Callout&& callout, OnException&& on_exception, Args&&... args) noexcept {
    try {
        std::forward<Callout>(callout)(std::forward<Args>(args)...);
    } catch (...) {
        try {
            on_exception();
        } catch (...) {
        }
        std::terminate();
    }
}

}  // namespace com
}  // namespace ac
