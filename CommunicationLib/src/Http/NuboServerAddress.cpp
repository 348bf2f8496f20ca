#include "Nubo/Net/NuboServerAddress.h"

const char* const ZD_NUBO_SERVER_IP = "::1";
