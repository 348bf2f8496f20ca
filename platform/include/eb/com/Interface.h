#pragma once

namespace eb {
namespace com {

/// Base of the runtime's callback interfaces.
class Interface {
public:
    virtual ~Interface() = default;
};

}  // namespace com
}  // namespace eb
