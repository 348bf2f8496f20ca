#include "hora/Process.h"

// Installed for SIGTERM, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGUSR1, SIGUSR2.
void signal_handler(int signal) { hora::receivedSignal(signal); }

int main() { return hora::runProcess(&signal_handler); }
