#pragma once
// A major.minor.patch version triple.

#include <cstdint>
#include <string>

namespace zd {

class Version {
public:
    Version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
        : major_(major), minor_(minor), patch_(patch) {}

    std::uint32_t getMajorVersion() const { return major_; }
    std::uint32_t getMinorVersion() const { return minor_; }
    std::uint32_t getPatchVersion() const { return patch_; }

    /// "major.minor.patch" in decimal.
    std::string getVersionString() const;

private:
    std::uint32_t major_;
    std::uint32_t minor_;
    std::uint32_t patch_;
};

/// The framework library's version (0.0.115). Thread-safe.
const Version& getZandorLibVersion();

namespace hexo {
/// The HEXO library's version (0.0.2). Thread-safe.
const Version& getHEXOLibVersion();
}  // namespace hexo

}  // namespace zd
