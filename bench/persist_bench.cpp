// Cost of storing the customer time state: one persistState (nine keys and
// the durable sync) against a bare write, fsync and rename of the same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ara/per/testing.h"
#include "hora/KvsStateManager.h"

namespace {

// The directory object is declared before the manager, so it is destroyed after the manager.
void BM_PersistState(benchmark::State& state) {
    ara::per::testing::ScopedStorageDirectory directory;
    hora::KvsStateManager manager;
    // initialize, start and loadState run once, in that order, before any persistState; stop runs
    // after the loop, outside the timing.
    manager.initialize();
    manager.start();
    manager.loadState();
    unsigned long generation = 0;
    for (auto _ : state) {
        // A new generation each time (1, 2, 3 and on), so every persistState stores a changed
        // value.
        manager.setLastCustomerTimeValueHash(++generation);
        manager.persistState();
    }
    manager.stop();
}
BENCHMARK(BM_PersistState)->Unit(benchmark::kMicrosecond);

// Runs one persistState with a fresh manager in the given directory and reads the database file
// back, so the bare benchmark writes exactly as many bytes.
std::string persistedBytes(const ara::per::testing::ScopedStorageDirectory& directory) {
    hora::KvsStateManager manager;
    manager.initialize();
    manager.start();
    manager.loadState();
    manager.persistState();
    std::ifstream in(directory.fileOf(hora::KVS_DATABASE), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void BM_BareWriteFsyncRename(benchmark::State& state) {
    ara::per::testing::ScopedStorageDirectory directory;
    const std::string bytes = persistedBytes(directory);
    const std::string path = directory.path() + "/bare.json";
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        // The temporary file is truncated, written whole, synced and closed, then renamed over the
        // target. A short write counts as failure, and any failure stops the benchmark with an
        // error.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write, fsync or rename failed");
            break;
        }
        // Syncing the directory makes the rename itself durable, as the final step of each
        // iteration.
        const int dir = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0) {
            state.SkipWithError("directory fsync failed");
            break;
        }
        ::close(dir);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
