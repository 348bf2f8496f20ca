#pragma once

namespace Nubo {
namespace Util {

/// Base of classes that are neither copied nor assigned.
class IUncopyable {
public:
    IUncopyable() = default;
    virtual ~IUncopyable() = default;
    IUncopyable(const IUncopyable&) = delete;
    IUncopyable& operator=(const IUncopyable&) = delete;
};

}  // namespace Util
}  // namespace Nubo
