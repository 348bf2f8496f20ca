#pragma once

// All records of the core in one include.
#include "hora/AuthenticTimeRecords.h"
#include "hora/CoreTypes.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
