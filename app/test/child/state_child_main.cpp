// The hora process with one addition for tests: state-management requests
// written as "<sequence number> <state text>" lines into the fifo named by
// HORA_TEST_STATE_FIFO are raised to the process's component client.

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ara/stm/testing.h"
#include "hora/Process.h"

namespace {

// Never destroyed, because the reader may outlive main; held here so it
// stays reachable.
ara::stm::testing::StmControl* control = nullptr;

void child_signal_handler(int signal) { hora::receivedSignal(signal); }

void raiseRequestsFrom(const std::string& fifoPath) {
    std::ifstream fifo(fifoPath);  // blocks until the test opens the writing end
    std::string line;
    while (std::getline(fifo, line)) {
        std::istringstream fields(line);
        unsigned int sequenceNumber = 0;
        std::string state;
        fields >> sequenceNumber;
        std::getline(fields >> std::ws, state);
        control->raise("HORA", sequenceNumber, state);
    }
}

}  // namespace

int main() {
    // Created before the component client so that the client still gets its
    // first "kOn".
    control = new ara::stm::testing::StmControl(true);
    if (const char* fifo = std::getenv("HORA_TEST_STATE_FIFO")) {
        // The reader starts before the process blocks the signals it takes
        // from outside; like every other thread of the process it must not
        // receive them, or a stop request could land on a thread that is
        // just ending.
        sigset_t external;
        sigemptyset(&external);
        for (const int signal : {SIGTERM, SIGINT, SIGABRT, SIGUSR1, SIGUSR2}) sigaddset(&external, signal);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &external, &previous);
        std::thread(raiseRequestsFrom, std::string(fifo)).detach();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return hora::runProcess(&child_signal_handler);
}
