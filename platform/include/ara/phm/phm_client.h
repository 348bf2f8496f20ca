#pragma once
// Platform health management: the connection of one application instance.
//
// Threading: any thread.

#include <string>

namespace ara {
namespace phm {

class Phm_client {
public:
    explicit Phm_client(std::string instanceId);
    ~Phm_client();
    Phm_client(const Phm_client&) = delete;
    Phm_client& operator=(const Phm_client&) = delete;

    const std::string& InstanceId() const { return instanceId_; }

private:
    std::string instanceId_;
};

}  // namespace phm
}  // namespace ara
