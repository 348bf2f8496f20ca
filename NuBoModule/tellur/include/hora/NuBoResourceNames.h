#pragma once
// Names of the NuBo services and resources the NuBo module writes and serves.

#include <string>

namespace hora {

const std::string NUBO_TIME_SERVICE = "Time";
const std::string NUBO_TIMES_RESOURCE = "times";
const std::string NUBO_TIME_SETTINGS_RESOURCE = "timeSettings";
const std::string NUBO_FACTORY_RESET_SERVICE = "FactoryReset";
const std::string NUBO_RESETS_RESOURCE = "resets";

}  // namespace hora
