#pragma once
// Shared helpers of the runtime tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ara/log/testing.h"

namespace comtest {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;



}  // namespace comtest
