#pragma once
// Base of the diagnostic services the application provides.

#include <atomic>

#include "zd/ServiceServer.h"

namespace zd {
namespace hexo {
namespace diagnosis {

/// Life cycle (each operation returns false and changes nothing in any other status):
///   initialize    0      -> 1
///   start         1 or 3 -> 2, calls startService()
///   stop          2      -> 3, calls stopService()
///   reinitialize  3      -> 1, the coding-assembly flag becomes true again
///   shutdown      1 or 3 -> 0
///
/// Threading: life-cycle operations on the owner's thread; the coding-assembly
/// flag may be read and set from any thread.
class DiagnosisService : public ServiceServer {
public:
    bool initialize() override;
    bool reinitialize() override;
    bool start() override;
    bool stop() override;
    bool shutdown() override;

    /// Whether the service reports; true at construction and after reinitialize.
    virtual void setCodingAssembly(bool codingAssembly);
    bool getCodingAssembly() const { return codingAssembly_.load(); }

protected:
    /// Hooks for the platform binding of a derived service; empty here.
    virtual void startService();
    virtual void stopService();

private:
    std::atomic<bool> codingAssembly_{true};
};

}  // namespace diagnosis
}  // namespace hexo
}  // namespace zd
