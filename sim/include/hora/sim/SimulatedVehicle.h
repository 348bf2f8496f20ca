#pragma once
// A vehicle around the real HORA composition, for tests and for a person at
// a terminal: simulated providers of the consumed services and a consumer
// of the offered Time service on the in-process runtime, driven by lines of
// a small command language (see `help`).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hora {
namespace sim {

/// Starts the runtime, the providers (time master, verifier, key management,
/// navigation, diagnostic data distribution), a diagnostic tester (reads the
/// data identifiers, watches the monitors), a fake NuBo service registry on
/// loopback (announced as "registry port <n>", every request it answers
/// reported as a line "registry: <method> <uri> -> <status>"; HORA's NuBo
/// services register with it unless HORA_NUBO_REGISTRY_PORT names another
/// port) and HORA itself (module factory, main module and every module built so far);
/// stops HORA with a termination request when destroyed.
///
/// Threading: `execute` from one thread at a time; `output` is called from
/// that thread and from the runtime's threads (one line per call, serialised).
class SimulatedVehicle {
public:
    using Output = std::function<void(const std::string& line)>;

    struct Options {
        /// The fake registry's port on [::1]; 0: a free one.
        std::uint16_t registryPort = 0;
    };

    explicit SimulatedVehicle(Output output);
    SimulatedVehicle(Output output, Options options);
    ~SimulatedVehicle();
    SimulatedVehicle(const SimulatedVehicle&) = delete;
    SimulatedVehicle& operator=(const SimulatedVehicle&) = delete;

    /// Runs one command line; false after `quit`. Errors are reported as
    /// output lines beginning with "error: ".
    bool execute(const std::string& line);

    /// The last value of `times` the consumer received, as `print` writes it.
    std::string consumerTimes();
    /// Waits until the consumer's `times` contain `fragment`.
    bool waitForTimes(const std::string& fragment, std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// The last value of `timeSettings` the consumer received, as `print` writes it.
    std::string consumerSettings();
    bool waitForSettings(const std::string& fragment, std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// How many `times` notifications the consumer has received so far.
    std::size_t timesNotifications();
    /// Waits until the consumer has received `count` notifications of `times`.
    bool waitForTimesNotifications(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// One line of what the tester reads from a data identifier ("0447",
    /// "1186", "1187", "1188"): "did 1186: count=1 8001…" with the record in
    /// hexadecimal, "did 0447: UTC+01:00".
    std::string readDid(const std::string& did);
    bool waitForDid(const std::string& did, const std::string& fragment,
                    std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// The last result a monitor reported to the diagnostic-event manager
    /// (instance text, e.g. "8558337"), -1 before any.
    int monitorResult(const std::string& instance);
    bool waitForMonitor(const std::string& instance, int value,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// HORA's exit code once it has ended, -1 while it runs.
    int exitCode() const;
    /// The fake service registry's port on [::1].
    std::uint16_t registryPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
}  // namespace hora
