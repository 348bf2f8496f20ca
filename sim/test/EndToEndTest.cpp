// HORA end to end in the simulated vehicle, each scenario a script run by a
// fresh hora_sim process: from the time master to the Time consumer and
// back, authentic time, time zones, service loss, suspend and resume.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "LoopbackPort.h"

namespace {

using hora::testing::freeLoopbackPort;

/// Runs hora_sim with `script` on its standard input; its standard output.
/// When the process fails, or the vehicle reports that HORA did not do what
/// it waited for, its standard error (HORA's log, a sanitizer report)
/// follows, so that a failed expectation shows why.
std::string run(const std::string& script, const std::string& options = "") {
    // mkstemp overwrites the trailing XXXXXX in place, so the name must be a writable char array
    // ending in exactly those six characters.
    char errPath[] = "/tmp/hora_sim_err.XXXXXX";
    const int errFd = ::mkstemp(errPath);
    // Only the name is kept: the descriptor is closed at once and the shell's "2>" reopens the
    // file. When mkstemp fails (errFd is -1), standard error goes to /dev/null and nothing is ever
    // appended to the output.
    if (errFd >= 0) ::close(errFd);
    // Its NuBo services on a port of its own (runs of other tests may be
    // serving theirs), and its fake registry too.
    const std::string ports = "HORA_NUBO_PORT=" + std::to_string(freeLoopbackPort()) +
                              " HORA_NUBO_REGISTRY_PORT=" + std::to_string(freeLoopbackPort()) + " ";
    // The C++ literal "\\n" reaches printf as backslash-n inside single quotes, and printf turns
    // it into the newline that ends each script line. The variable assignments before the
    // executable apply to hora_sim alone, not to printf. Options are appended directly, so callers
    // begin them with a space.
    const std::string command = "printf '" + script + "' | HORA_LOG_LEVEL=2 " + ports + HORA_SIM_EXECUTABLE + options +
                                " 2>" +
                                (errFd >= 0 ? std::string(errPath) : std::string("/dev/null"));
    std::string out;
    // If popen fails, status stays -1, which counts as a failure below and is reported as "exit
    // status -1".
    int status = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // fgets reads at most 511 characters at a time, so a longer line arrives in pieces that
        // are appended in order; out still holds the whole stream.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        // pclose gives the wait status, not the exit code: an exit code of 1 reads as 256, as the
        // last test expects.
        status = ::pclose(pipe);
    }
    if (errFd >= 0) {
        // On success only standard output is returned, so tests that look for "--- exit status"
        // depend on this branch.
        if (status != 0 || out.find("error: HORA did not") != std::string::npos) {
            std::ifstream err(errPath);
            out += "--- exit status " + std::to_string(status) + ", standard error:\n";
            out.append(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        }
        ::unlink(errPath);
    }
    return out;
}

// A plain substring search, so a fragment may match inside a line; tests add "\n" where a line's
// start or end matters.
bool has(const std::string& out, const std::string& fragment) { return out.find(fragment) != std::string::npos; }

TEST(EndToEnd, ATimeOfTheTimeMasterReachesTheTimeConsumer) {
    // The number after expect is how long the vehicle waits for the time before it reports a
    // timeout; time sets what the time master sends.
    const std::string out = run(
        "standby 600 12\\n"
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01.000+00:00 standby=600 vehicleOff=12 | CUSTOMER 2026-03-09 "
        "07:05:01.000+00:00 standby=600 vehicleOff=12\\n");
    // Only the prefix up to the seconds is checked; the rest of the reported line may differ.
    EXPECT_TRUE(has(out, "expect: ok UTC 2026-03-09 07:05:01")) << out;
}

TEST(EndToEnd, ACustomerTimeSetThroughTheTimeServiceGoesToTheTimeMasterAndBack) {
    const std::string out = run(
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01\\n"
        "set-customer 2026-03-10 11:30:00.000+00:00\\n"
        "expect 8000 CUSTOMER 2026-03-10 11:30:00\\n"
        "time 2026-03-09T07:05:11\\n"
        "expect 8000 CUSTOMER 2026-03-10 11:30:10\\n");
    // The master receiving a customerTimeOffset shows that the set went through the time master
    // and not only to the consumer.
    EXPECT_TRUE(has(out, "master: customerTimeOffset sequenceNr=")) << out;
    EXPECT_TRUE(has(out, "set-customer: CUSTOMER 2026-03-10 11:30:00.000+00:00")) << out;
    EXPECT_TRUE(has(out, "expect: ok CUSTOMER 2026-03-10 11:30:00")) << out;
    // The customer time keeps its distance to UTC.
    EXPECT_TRUE(has(out, "expect: ok CUSTOMER 2026-03-10 11:30:10")) << out;
}

// The request is sent only after the output shows the keys line, so it is never sent before that
// line appears.
TEST(EndToEnd, AnAuthenticTimeRequestIsVerifiedAndAnswered) {
    const std::string out = run(
        "await 8000 keys: GetCertificate 12\\n"
        "at-request Q2hhbGxlbmdlMDEyMzQ1Njc4OQ\\n"
        "await 8000 master: atResponse\\n");
    // The challenge must come through unchanged, first at the verifier and then in the master's
    // response.
    EXPECT_TRUE(has(out, "verifier: atRequest challenge=Q2hhbGxlbmdlMDEyMzQ1Njc4OQ")) << out;
    EXPECT_TRUE(has(out, "master: atResponse challenge=Q2hhbGxlbmdlMDEyMzQ1Njc4OQ timestamp=2029-12-31T23:59:59Z"))
        << out;
}

// A zone offset of 2 becomes offset=120 minutes, so UTC 07:05:01 reads 09:05:01+02:00. Changing
// only the last field flips dst from 0 to 1.
TEST(EndToEnd, TheNavigationTimeZoneAppliesInAutomaticMode) {
    const std::string out = run(
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01\\n"
        "timezone 2 3 0\\n"
        // Automatic mode takes the zone: the customer time follows it.
        "expect-settings 8000 mode=1 offset=120 dst=0\\n"
        "expect 8000 CUSTOMER 2026-03-09 09:05:01.000+02:00\\n"
        "timezone 2 3 1\\n"
        "expect-settings 8000 mode=1 offset=120 dst=1\\n");
    EXPECT_TRUE(has(out, "master: customerTimeOffset sequenceNr=")) << out;
    EXPECT_TRUE(has(out, "expect-settings: ok mode=1 offset=120 dst=0")) << out;
    EXPECT_TRUE(has(out, "expect: ok CUSTOMER 2026-03-09 09:05:01.000+02:00")) << out;
    EXPECT_TRUE(has(out, "expect-settings: ok mode=1 offset=120 dst=1")) << out;
}

TEST(EndToEnd, TimesFlowAgainWhenTheTimeMasterReturns) {
    // The 300 wait is short because a timeout is expected while the master is withdrawn. After
    // offer, a new time (09:00:00) must arrive.
    const std::string out = run(
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01\\n"
        "withdraw master\\n"
        "time 2026-03-09T08:00:00\\n"
        "expect 300 UTC 2026-03-09 08:00:00\\n"
        "offer master\\n"
        "time 2026-03-09T09:00:00\\n"
        "expect 8000 UTC 2026-03-09 09:00:00\\n");
    EXPECT_TRUE(has(out, "expect: timeout UTC 2026-03-09 08:00:00")) << out;
    EXPECT_TRUE(has(out, "expect: ok UTC 2026-03-09 09:00:00")) << out;
}

TEST(EndToEnd, SuspendAndResumeKeepTheTimeServiceWorking) {
    // The wait after resume is longer (10000) than the usual 8000.
    const std::string out = run(
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01\\n"
        "suspend\\n"
        "resume\\n"
        "time 2026-03-09T07:06:01\\n"
        "expect 10000 UTC 2026-03-09 07:06:01\\n");
    EXPECT_TRUE(has(out, "suspended")) << out;
    EXPECT_TRUE(has(out, "resumed")) << out;
    EXPECT_TRUE(has(out, "expect: ok UTC 2026-03-09 07:06:01")) << out;
}

TEST(EndToEnd, AServiceThatStaysMissingIsReportedToTheDiagnosticTester) {
    // Before the withdrawal, 1186 reads count=0 with an empty list; after it, count=1 with entry
    // 8001, and monitor 8558337 goes to 1. Offering the service again clears both.
    const std::string out = run(
        "read-did 0447\\n"
        "read-did 1186\\n"
        "withdraw diagnostics\\n"
        "expect-did 8000 1186 count=1 8001\\n"
        "expect-monitor 3000 8558337 1\\n"
        "offer diagnostics\\n"
        "expect-did 8000 1186 count=0\\n"
        "expect-monitor 3000 8558337 0\\n");
    EXPECT_TRUE(has(out, "did 0447: UTC+00:00")) << out;
    EXPECT_TRUE(has(out, "did 1186: count=0 \n")) << out;
    // The full line shows the entry followed by zero padding, so this match also fixes the length
    // of the stored record.
    EXPECT_TRUE(has(out, "expect-did: ok 1186 count=1 8001 (did 1186: count=1 8001000000000000000000000000000000000000)"))
        << out;
    EXPECT_TRUE(has(out, "expect-monitor: ok 8558337 1")) << out;
    EXPECT_TRUE(has(out, "expect-did: ok 1186 count=0")) << out;
    EXPECT_TRUE(has(out, "expect-monitor: ok 8558337 0")) << out;
}

TEST(EndToEnd, ACustomerTimeAdaptationValueSetsTheCustomerTime) {
    // The +02:00 in the adaptation value becomes offset=120, and the customer time becomes 10:00
    // local.
    const std::string out = run(
        "time 2026-03-09T07:05:01\\n"
        "expect 8000 UTC 2026-03-09 07:05:01\\n"
        "adaptation 1 2026-05-01T10:00:00+02:00\\n"
        "expect 8000 CUSTOMER 2026-05-01 10:00\\n"
        "expect-settings 3000 offset=120\\n");
    EXPECT_TRUE(has(out, "master: customerTimeOffset sequenceNr=")) << out;
    EXPECT_TRUE(has(out, "expect: ok CUSTOMER 2026-05-01 10:00")) << out;
    EXPECT_TRUE(has(out, "expect-settings: ok offset=120")) << out;
}

TEST(EndToEnd, SuspendAndResumeKeepTheDiagnosticState) {
    // Between resume and offer, both the DID and the monitor must still show the missing service.
    // Only then is it cleared.
    const std::string out = run(
        "withdraw diagnostics\\n"
        "expect-did 8000 1186 count=1 8001\\n"
        "suspend\\n"
        "resume\\n"
        "read-did 1186\\n"
        "monitors\\n"
        "offer diagnostics\\n"
        "expect-did 8000 1186 count=0\\n"
        "expect-monitor 3000 8558337 0\\n");
    EXPECT_TRUE(has(out, "resumed")) << out;
    // Read right after the resume (the only line that begins so): the
    // missing service is still there.
    EXPECT_TRUE(has(out, "\ndid 1186: count=1 8001")) << out;
    EXPECT_TRUE(has(out, "monitor 8558337: 1")) << out;
    EXPECT_TRUE(has(out, "expect-monitor: ok 8558337 0")) << out;
}

TEST(EndToEnd, AnUncodedAssemblyStaysSilentOverSuspendAndResume) {
    const std::string out = run(
        "adaptation 0 2026-05-01T10:00:00+00:00\\n"
        "expect-monitor 8000 8558081 0\\n"
        "suspend\\n"
        "resume\\n"
        "read-did 0447\\n");
    EXPECT_TRUE(has(out, "expect-monitor: ok 8558081 0")) << out;
    EXPECT_TRUE(has(out, "resumed")) << out;
    // The DID value is empty here, unlike "UTC+00:00" in the coded case.
    EXPECT_TRUE(has(out, "\ndid 0447: \n")) << out;
}

TEST(EndToEnd, UnknownCommandsAreReported) {
    // print answers with a "times: " line, and an unknown command does not stop the script before
    // quit.
    const std::string out = run("print\\nbogus\\nquit\\n");
    EXPECT_TRUE(has(out, "ready")) << out;
    EXPECT_TRUE(has(out, "times: ")) << out;
    EXPECT_TRUE(has(out, "error: unknown command: bogus")) << out;
}

TEST(EndToEnd, ATerminationRequestEndsHORAWithExitCodeZero) {
    // The time is first seen to flow, so terminate reaches a HORA that has started.
    const std::string out = run("time 2026-03-09T07:05:01\\nexpect 8000 UTC 2026-03-09 07:05:01\\nterminate\\n");
    EXPECT_TRUE(has(out, "hora exited 0")) << out;
}

TEST(EndToEnd, TheFakeServiceRegistryListensWhereItIsTold) {
    const unsigned short port = freeLoopbackPort();
    // Forgetting an id that was never registered must give an error, not end the vehicle.
    const std::string out = run("registry\\nregistry-forget 00000000-0000-1000-8000-000000000001\\n",
                                " --registry-port " + std::to_string(port));
    // Announced before "ready"; other lines of the vehicle (a key request)
    // may come in between.
    const std::size_t announced = out.find("registry port " + std::to_string(port) + "\n");
    ASSERT_NE(announced, std::string::npos) << out;
    // The search starts at the announcement, so "ready" must come after it.
    EXPECT_NE(out.find("ready\n", announced), std::string::npos) << out;
    EXPECT_TRUE(has(out, "error: no registry entry 00000000-0000-1000-8000-000000000001")) << out;
    // 70000 is above 65535, the highest TCP port. The empty script still starts the process, and
    // only a non-zero status adds "--- exit status".
    EXPECT_TRUE(has(run("", " --registry-port 70000"), "--- exit status")) << "a bad port is refused";
}

TEST(EndToEnd, ARegistryPortInUseEndsTheVehicleWithAnError) {
    // The socket holds the port on ::1 until the test ends, so hora_sim's own bind to it fails.
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("::1", freeLoopbackPort()));
    const std::string out = run("", " --registry-port " + std::to_string(taken.address().port()));
    // Exit code 1, not an abort.
    EXPECT_TRUE(has(out, "--- exit status 256")) << out;
    EXPECT_TRUE(has(out, "hora_sim: the simulated vehicle cannot start: ")) << out;
    // The vehicle must end before it announces readiness.
    EXPECT_FALSE(has(out, "ready\n")) << out;
}

}  // namespace
