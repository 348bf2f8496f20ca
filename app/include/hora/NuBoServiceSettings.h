#pragma once
// Where the NuBo services listen and where their registry is.

#include "HORAservicenubo/HORANuboServiceBootstrap.h"

namespace hora {

/// The services' port (29711) and the registry's ("::1" port 80), each
/// replaced by its environment variable when that holds a port number:
/// HORA_NUBO_PORT and HORA_NUBO_REGISTRY_PORT. Any other value is logged on
/// the process logger and the default kept. The registry's exchanges of
/// every bootstrap made with these settings end once
/// `cutRegistryExchanges` was called and its grace has passed.
HORAservicenubo::HORANuboServiceBootstrap::Settings nuboServiceSettings();

/// Gives the process's exchanges with the registry, those in progress and
/// those to come, the stop's grace (`stopGraceMs`) from now, once: for a
/// stop request. A stop that comes while the start registers would
/// otherwise wait on the main thread for as long as the registry trickles
/// its answer. Any thread.
void cutRegistryExchanges();

}  // namespace hora
