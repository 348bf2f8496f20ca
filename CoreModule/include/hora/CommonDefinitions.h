#pragma once

#include <string>

namespace hora {

// Identifiers and names shared by the core and the modules that publish its data.
const std::string APPLICATION_NAME = "HORA";
const std::string TIME_SETTINGS_ID = "2864b44c-3dde-4a84-86b9-fa7c905c0333";
const std::string UTC_TIME_ID = "24d98eca-f010-4914-b4b9-ea97355f9293";
const std::string CUSTOMER_TIME_ID = "a1a63501-48bd-4895-94a6-1f0c8e67c9ce";
const std::string FACTORY_RESET_ID = "be0869be-4535-4a9b-ad73-2b92442df644";
const std::string CUSTOMER_TIME_NAME = "CustomerTime";
const std::string UTC_TIME_NAME = "UTC";
const std::string TIME_MODE_MANUAL = "Manual";
const std::string TIME_MODE_AUTOMATIC = "Automatic";
const std::string FACTORY_RESET_CATEGORY = "car";
const std::string RESTRICTION_REASON_DATA_UPDATE = "dataUpdate";

}  // namespace hora
