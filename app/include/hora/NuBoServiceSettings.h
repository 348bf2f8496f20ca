#pragma once
// Where the NuBo services listen and where their registry is.

#include "HORAservicenubo/HORANuboServiceBootstrap.h"

namespace hora {

/// The services' port (29711) and the registry's ("::1" port 80), each
/// replaced by its environment variable when that holds a port number:
/// HORA_NUBO_PORT and HORA_NUBO_REGISTRY_PORT. Any other value is logged on
/// the process logger and the default kept.
HORAservicenubo::HORANuboServiceBootstrap::Settings nuboServiceSettings();

}  // namespace hora
