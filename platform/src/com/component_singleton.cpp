#include "ac/com/runtime/Component_singleton.h"

#include <atomic>
#include <stdexcept>

namespace ac {
namespace com {
namespace runtime {

namespace {
std::atomic<Component_singleton*> g_instance{nullptr};
}

Component_singleton::Component_singleton(bool, const std::string&) {
    Component_singleton* expected = nullptr;
    if (!g_instance.compare_exchange_strong(expected, this)) {
        throw std::logic_error("communication runtime already exists");
    }
}

Component_singleton::~Component_singleton() { g_instance.store(nullptr); }

bool Component_singleton::exists() noexcept { return g_instance.load() != nullptr; }

}  // namespace runtime
}  // namespace com
}  // namespace ac
