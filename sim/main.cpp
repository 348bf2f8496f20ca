// The simulated vehicle at a terminal (or behind a pipe): one command per
// line on standard input, its answers on standard output. `help` lists the
// commands; HORA's own records go to the log output as usual.

#include <iostream>
#include <string>

#include "hora/sim/SimulatedVehicle.h"

int main() {
    hora::sim::SimulatedVehicle vehicle([](const std::string& line) { std::cout << line << std::endl; });
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!vehicle.execute(line)) break;
    }
    return 0;
}
