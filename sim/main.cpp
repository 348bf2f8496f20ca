// The simulated vehicle at a terminal (or behind a pipe): one command per
// line on standard input, its answers on standard output. `help` lists the
// commands; HORA's own records go to the log output as usual.
//
// Usage: hora_sim [--registry-port <port>]
// The fake service registry listens on [::1] and the given port; without the
// option on HORA_NUBO_REGISTRY_PORT when that is set, else on a free port.
// Its port is announced as "registry port <n>". HORA looks for its registry
// on HORA_NUBO_REGISTRY_PORT, which is set to the fake's port when unset.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <Poco/Exception.h>

#include "hora/sim/SimulatedVehicle.h"

namespace {

/// A port number text; false for anything else.
bool parsePort(const char* text, std::uint16_t& port) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hora::sim::SimulatedVehicle::Options options;
    const char* setting = std::getenv("HORA_NUBO_REGISTRY_PORT");
    if (setting != nullptr && !parsePort(setting, options.registryPort)) options.registryPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--registry-port" && i + 1 < argc && parsePort(argv[i + 1], options.registryPort)) {
            ++i;
        } else {
            std::cerr << "usage: hora_sim [--registry-port <port>]" << std::endl;
            return 2;
        }
    }
    std::unique_ptr<hora::sim::SimulatedVehicle> vehicle;
    try {
        vehicle = std::make_unique<hora::sim::SimulatedVehicle>(
            [](const std::string& line) { std::cout << line << std::endl; }, options);
    } catch (const Poco::Exception& e) {
        // Most often the registry's port is taken.
        std::cerr << "hora_sim: the simulated vehicle cannot start: " << e.displayText() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "hora_sim: the simulated vehicle cannot start: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!vehicle->execute(line)) break;
    }
    return 0;
}
