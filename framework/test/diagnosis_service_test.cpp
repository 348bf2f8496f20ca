/*
 * Checks DiagnosisService's life cycle, its coding-assembly flag, its unsupported server settings
 * and MeasurementService's defaults, using a subclass that counts how often the start and stop
 * hooks run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zd/hexo/diagnosis/DiagnosisService.h"
#include "zd/hexo/diagnosis/MeasurementService.h"

namespace {

using zd::hexo::diagnosis::DiagnosisService;
using zd::hexo::diagnosis::MeasurementService;

// Counts hook calls so the tests can see when start and stop reach the service hooks.
class CountingService : public MeasurementService {
public:
    int started = 0;
    int stopped = 0;

protected:
    // Overrides the hooks DiagnosisService::start and stop call.
    void startService() override { ++started; }
    void stopService() override { ++stopped; }
};

// Each step gives an operation, its expected result, the status after it and the hook counts so
// far; the status numbers 0 to 3 stand for created, initialized, running and stopped, as the
// transitions in DiagnosisService show.
TEST(DiagnosisService, LifeCycleFollowsTheTransitionTableAndCallsTheHooks) {
    enum Op { INIT, REINIT, START, STOP, SHUTDOWN };
    struct Step {
        Op op;
        bool result;
        std::uint8_t status;
        int started;
        int stopped;
    };
    // The first four steps fail in the created state; later, START after STOP calls the start hook
    // again (counts 2 and 1), and SHUTDOWN from stopped returns to 0, after which INIT works once
    // more.
    const std::vector<Step> steps{
        {START, false, 0, 0, 0},   {STOP, false, 0, 0, 0},    {REINIT, false, 0, 0, 0}, {SHUTDOWN, false, 0, 0, 0},
        {INIT, true, 1, 0, 0},     {INIT, false, 1, 0, 0},    {STOP, false, 1, 0, 0},   {REINIT, false, 1, 0, 0},
        {SHUTDOWN, true, 0, 0, 0}, {INIT, true, 1, 0, 0},     {START, true, 2, 1, 0},   {START, false, 2, 1, 0},
        {INIT, false, 2, 1, 0},    {REINIT, false, 2, 1, 0},  {SHUTDOWN, false, 2, 1, 0}, {STOP, true, 3, 1, 1},
        {STOP, false, 3, 1, 1},    {START, true, 2, 2, 1},    {STOP, true, 3, 2, 2},    {REINIT, true, 1, 2, 2},
        {START, true, 2, 3, 2},    {STOP, true, 3, 3, 3},     {SHUTDOWN, true, 0, 3, 3}, {INIT, true, 1, 3, 3},
    };
    CountingService service;
    int index = 0;
    for (const auto& step : steps) {
        // Labels any failure with the index of the step that caused it.
        SCOPED_TRACE("step " + std::to_string(index++));
        bool result = false;
        switch (step.op) {
            case INIT: result = service.initialize(); break;
            case REINIT: result = service.reinitialize(); break;
            case START: result = service.start(); break;
            case STOP: result = service.stop(); break;
            case SHUTDOWN: result = service.shutdown(); break;
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(service.getStatus(), step.status);
        EXPECT_EQ(service.started, step.started);
        EXPECT_EQ(service.stopped, step.stopped);
    }
}

// Start and stop leave the flag as set; only reinitialize restores it to true.
TEST(DiagnosisService, CodingAssemblyIsKeptUntilReinitialize) {
    CountingService service;
    EXPECT_TRUE(service.getCodingAssembly());
    service.setCodingAssembly(false);  // allowed in any status
    ASSERT_TRUE(service.initialize());
    ASSERT_TRUE(service.start());
    EXPECT_FALSE(service.getCodingAssembly());
    ASSERT_TRUE(service.stop());
    EXPECT_FALSE(service.getCodingAssembly());
    ASSERT_TRUE(service.reinitialize());
    EXPECT_TRUE(service.getCodingAssembly());
}

// Each setter is expected to throw runtime_error with exactly the given message and to leave the
// status at 0.
TEST(DiagnosisService, ServerSetUpIsNotSupported) {
    CountingService service;
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"setServerPort not implemented", [&] { service.setServerPort(30490); }},
        {"setRegistryAddress not implemented", [&] { service.setRegistryAddress(zd::net::IpAddress{}, 1); }},
        {"setRequestsTimeout not implemented", [&] { service.setRequestsTimeout(100); }},
        {"setMaxParallelRequests not implemented", [&] { service.setMaxParallelRequests(4); }},
    };
    for (const auto& [text, call] : calls) {
        try {
            call();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << text << " did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    EXPECT_EQ(service.getStatus(), 0);
}

// A fresh service reports a maximum length of 256, an empty value, a zero service id and port and
// a default address; the maximum can be changed.
TEST(MeasurementService, DefaultsToAnEmptyValueOfAtMost256Bytes) {
    CountingService service;
    EXPECT_EQ(service.getMeasurementVectorMaxLength(), 256);
    EXPECT_TRUE(service.getMeasurementValue().empty());
    service.setMeasurementVectorMaxLength(12);
    EXPECT_EQ(service.getMeasurementVectorMaxLength(), 12);
    EXPECT_EQ(service.getServiceId(), 0);
    EXPECT_EQ(service.getServiceServerIpAddress(), zd::net::IpAddress{});
    EXPECT_EQ(service.getServiceServerPort(), 0);
}

}  // namespace
