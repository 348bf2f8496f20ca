#pragma once
// The conditions a skeleton checks before its service may be offered.
//
// Threading: the skeleton owner's thread (construction and offering).

#include <functional>
#include <utility>
#include <vector>

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

class Field_handler {
public:
    /// Adds a check: it returns when its condition holds, else it throws.
    void register_offer_cond_check(std::function<void()>&& check) { m_checks.push_back(std::move(check)); }

    /// Runs the checks in registration order; the first exception leaves.
    void run_offer_cond_checks() const {
        for (const auto& check : m_checks) check();
    }

private:
    std::vector<std::function<void()>> m_checks;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
