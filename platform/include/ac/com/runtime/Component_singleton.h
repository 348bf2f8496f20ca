#pragma once
// The process's communication runtime. Exactly one instance lives at a time;
// the process creates it before any module and destroys it last. It owns the
// thread pools, the service registry and the runtime threads, and stops them
// in order when it is destroyed.
//
// Threading: construct and destroy on the main thread; the static accessors
// may be called from any thread while the instance lives.

#include <string>

namespace ac {
namespace com {
namespace runtime {

class Component_singleton {
public:
    /// `unused_flag` and `configuration` are accepted for the platform's
    /// signature; this runtime runs in-process and needs no configuration.
    Component_singleton(bool unused_flag, const std::string& configuration);
    ~Component_singleton();
    Component_singleton(const Component_singleton&) = delete;
    Component_singleton& operator=(const Component_singleton&) = delete;

    /// True while an instance lives.
    static bool exists() noexcept;
};

}  // namespace runtime
}  // namespace com
}  // namespace ac
