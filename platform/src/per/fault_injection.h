#pragma once
// Failures that tests ask the persistency substitute to produce.

namespace ara {
namespace per {
namespace detail {

enum class Operation { kOpen, kSetValue, kSync };

/// Counts the call and throws std::runtime_error when a failure is pending for it.
void CheckInjectedFailure(Operation operation);

}  // namespace detail
}  // namespace per
}  // namespace ara
