// Feeds arbitrary bytes as a received package text through the mapper and the
// validator. Every rejection must be a ValidationException; anything else
// escaping, or a crash, is a finding.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hora/KapsValidator.h"
#include "hora/ValidationException.h"
#include "hora/VerifyAuthenticTimeMapper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const hora::KapsValidator validator;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const hora::HORA_DT_kapsPackage_struct package =
            hora::VerifyAuthenticTimeMapper::mapAtResponse(hora::VerifyAuthenticTimeMapper::createFromString(text));
        validator.validateKapsPackage(package, std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 60)));
    } catch (const hora::ValidationException&) {
        // The expected outcome for nearly every input.
    }
    return 0;
}
