#include "hora/NuBoServiceSettings.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "hora/Process.h"

namespace hora {
namespace {

/// The port in the variable `name`; `fallback` when unset or no port.
std::uint16_t portSetting(const char* name, std::uint16_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    const std::string text(value);
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str(), &end, 10);
    if (text.find_first_not_of("0123456789") == std::string::npos && *end == '\0' && port >= 1 && port <= 65535) {
        return static_cast<std::uint16_t>(port);
    }
    if (logger) logger->warning(std::string(name) + " is no port number: '" + text + "'; using the default");
    return fallback;
}

using Settings = HORAservicenubo::HORANuboServiceBootstrap::Settings;

/// Shared by every bootstrap of the process as the outer cut-off of its own.
const std::shared_ptr<Nubo::Service::RegistryCutoff>& processRegistryCutoff() {
    static const auto cutoff = std::make_shared<Nubo::Service::RegistryCutoff>();
    return cutoff;
}

}  // namespace

Settings nuboServiceSettings() {
    Settings settings;
    settings.servicePort = portSetting("HORA_NUBO_PORT", 0);
    settings.registry.port = portSetting("HORA_NUBO_REGISTRY_PORT", settings.registry.port);
    settings.registry.cutoff = processRegistryCutoff();
    return settings;
}

void cutRegistryExchanges() {
    processRegistryCutoff()->cutAfter(std::chrono::milliseconds(Settings().stopGraceMs));
}

}  // namespace hora
