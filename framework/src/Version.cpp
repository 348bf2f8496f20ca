/*
 * Formats versions as major.minor.patch and keeps each library version in a function-local static
 * that is built on its first call.
 */
#include "zd/Version.h"

namespace zd {

std::string Version::getVersionString() const {
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
}

const Version& getZandorLibVersion() {
    static const Version version(0, 0, 115);
    return version;
}

namespace hexo {
const Version& getHEXOLibVersion() {
    static const Version version(0, 0, 2);
    return version;
}
}  // namespace hexo

}  // namespace zd
