#pragma once
// The address of the vehicle-network web server, a deployment setting.

/// Every HTTP server factory starts its first server on it; event addresses
/// of subscriptions are built from it.
extern const char* const ZD_NUBO_SERVER_IP;
