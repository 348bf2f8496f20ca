#pragma once
// The fixed texts of the FactoryReset and Time descriptions: descriptions,
// allowed values and the compact JSON self-description texts.

#include <string>
#include <vector>

namespace Nubo {
namespace DBData {
namespace HORATexts {

extern const char* const FACTORY_RESET_DESCRIPTION;
extern const char* const TIME_DESCRIPTION;
extern const char* const RESETS_DESCRIPTION;
extern const char* const TIME_SETTINGS_DESCRIPTION;
extern const char* const TIMES_DESCRIPTION;

/// In the order the self-description text lists them.
const std::vector<std::string>& resetCategories();
const std::vector<std::string>& restrictionReasons();

/// One line of compact JSON each; the times text ends its "vehicleOffTime"
/// description in a doubly encoded ellipsis, kept byte for byte because
/// clients have always been served that text.
const std::string& resetsSpec();
const std::string& timeSettingsSpec();
const std::string& timesSpec();
const std::string& factoryResetServiceSpec();
const std::string& timeServiceSpec();

}  // namespace HORATexts
}  // namespace DBData
}  // namespace Nubo
