#include "ara/log/logging.h"

int main() {
    ara::log::InitLogging("HORA", "HORA", ara::log::LogLevel::kInfo, ara::log::LogMode::kRemote, "");
    ara::log::CreateLogger("HORA", "HORA").LogInfo() << "HORA placeholder";
    return 0;
}
