#pragma once
// Random (version 4) UUIDs.

#include <string>

namespace zd {

/// Threading: any thread (the process-wide generator is locked).
class UuidGenerator {
public:
    /// A new random UUID as lower-case 8-4-4-4-12 text, with the version
    /// digit 4 and the RFC 4122 variant bits set.
    static std::string generateUuid();
};

}  // namespace zd
