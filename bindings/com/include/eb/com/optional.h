#pragma once
// Presence flag plus value: the type of every member of a generated data
// type. A default-constructed member is absent. Copy and assignment follow
// the member's state: assigning an absent source empties the target,
// assigning a present one constructs or assigns the target's value.

#include <optional>

namespace eb {
namespace com {

template <class T>
using optional = std::optional<T>;

}  // namespace com
}  // namespace eb
