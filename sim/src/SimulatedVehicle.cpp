/*
 * Builds the simulated vehicle around HORA: a fake registry, the in-process communication runtime,
 * five SimProvider objects for the services HORA consumes, a Test_consumer of HORA's Time service,
 * and HORA itself on a thread of its own. Impl holds all of it. execute parses one command line,
 * drives a provider or the consumer, and reports through say, which keeps every line in history
 * for await. Provider handlers run on runtime threads and share the simulated clock and the
 * adaptation values with commands, each set under its own mutex. Construction brings the parts up
 * in dependency order; the destructor ends HORA first and then tears the rest down.
 */
#include "hora/sim/SimulatedVehicle.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "KapsTestMaterial.h"
#include "hora/sim/FakeServiceRegistry.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/Provider.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ac/com/someip/serialization/Sample_codec.h"
#include "ac/dm/dem/testing.h"
#include "ara/per/testing.h"
#include "hora/Process.h"
#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"
#include "krg/services/diag/d_0447/DataIdentifier_Timezone.h"
#include "krg/services/diag/d_1186/DataIdentifier_HORASomeipDataBusServiceNotAvailable.h"
#include "krg/services/diag/d_1187/DataIdentifier_HORASomeipDataBusServiceErrorValueReceived.h"
#include "krg/services/diag/d_1188/DataIdentifier_HORASomeipDataBusServiceImplausible.h"
#include "krg/services/diagnosticdatadistribution/DiagnosticDataDistribution.h"
#include "krg/services/rtd2/Rtd2.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "krg/services/time/Time.h"
#include "krg/services/timemastersynch/TimemasterSynch.h"
#include "krg/services/timemastersynch/datatypes/DT_atRequest_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_atResponse_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_standbytime_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_time_struct.h"
#include "krg/services/verifyauthentictime/VerifyAuthenticTime.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atRequest_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

namespace hora {
namespace sim {

namespace {

namespace tms = krg::services::timemastersynch::datatypes;
namespace vat = krg::services::verifyauthentictime::datatypes;
namespace tz = krg::services::rtd2::datatypes;
namespace td = krg::services::time::datatypes;
using ac::com::runtime::testing::Test_consumer;
using Bytes = std::vector<std::uint8_t>;

/// A provider whose fields behave as fields: a new subscriber of a field
/// with a value gets that value at once (a vehicle's services keep theirs).
class SimProvider : public ac::com::runtime::Provider {
public:
    using Handler = std::function<std::pair<std::uint8_t, Bytes>(const Bytes&)>;

    // fields lists the event indexes whose last sent value is kept for later subscribers; any
    // other event is sent and not kept.
    SimProvider(std::string service, std::string instance, std::set<std::uint16_t> fields)
        : service_(std::move(service)), instance_(std::move(instance)), fields_(std::move(fields)) {}

    void set_method_handler(std::uint16_t index, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        // on_request copies the handler under this lock and calls it outside the lock, so a
        // handler may call notify, which takes the same lock, as the verifier's handler does.
        handlers_[index] = std::move(handler);
    }
    /// Throws std::logic_error when already offered.
    void offer(const std::shared_ptr<SimProvider>& self) { ac::com::runtime::offer_service(service_, instance_, self); }
    void withdraw() { ac::com::runtime::stop_offer_service(service_, instance_); }
    /// Sends the event; a field keeps the value for later subscribers.
    bool notify(std::uint16_t index, const Bytes& payload) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (fields_.count(index)) values_[index] = payload;
        }
        // The value is stored before sending, so a subscriber that arrives during the send is
        // still answered from values_.
        return ac::com::runtime::send_event(service_, instance_, index, eb::com::runtime::make_payload(payload));
    }

    void on_request(std::uint16_t index, eb::com::runtime::Serialized_payload request,
                    ac::com::runtime::Provider_reply reply) override {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = handlers_.find(index);
            if (found != handlers_.end()) handler = found->second;
        }
        if (!handler) return;  // dropped: the caller's time-out decides
        auto answer = handler(request.bytes());
        // The first element of the handler's pair becomes the reply's return code, and the second
        // becomes its payload.
        reply(answer.first, eb::com::runtime::make_payload(answer.second));
    }
    void on_subscribe(std::uint16_t index, ac::com::runtime::Event_unicast unicast) override {
        Bytes value;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = values_.find(index);
            // A non-field event, or a field not yet sent, gives a new subscriber nothing.
            if (found == values_.end()) return;
            value = found->second;
        }
        unicast(eb::com::runtime::make_payload(value));
    }

private:
    const std::string service_;
    const std::string instance_;
    const std::set<std::uint16_t> fields_;
    std::mutex mutex_;
    std::map<std::uint16_t, Handler> handlers_;
    std::map<std::uint16_t, Bytes> values_;
};

// Element indexes of the services as the bindings number them.
constexpr std::uint16_t kMasterAtRequest = 0;
constexpr std::uint16_t kMasterStandby = 1;
constexpr std::uint16_t kMasterTime = 2;
// Method indexes and event indexes are numbered separately, so the master's event 1 (standby) and
// its method 1 (set at-response) are different elements.
constexpr std::uint16_t kMasterSetAtResponse = 1;
constexpr std::uint16_t kMasterSetCustomerOffset = 2;
constexpr std::uint16_t kMasterSetNextDst = 3;
constexpr std::uint16_t kVerifierSetAtRequest = 0;
constexpr std::uint16_t kVerifierAtResponse = 0;
constexpr std::uint16_t kKeysGetCertificate = 0;
constexpr std::uint16_t kNavigationTimezone = 7;
// The events and methods of HORA's Time service that the consumer subscribes to or calls.
constexpr std::uint16_t kTimeSettingsEvent = 0;
constexpr std::uint16_t kTimesEvent = 1;
constexpr std::uint16_t kSetTimeSettings = 1;
constexpr std::uint16_t kSetTimes = 3;
constexpr std::uint16_t kDataValuesHash = 0;
constexpr std::uint16_t kGetDiagnosticDataValues = 1;
constexpr std::uint16_t kDidRead = 1;
// The diagnostics provider is offered under this instance text; the other providers use their role
// names as instance.
const char* const kDiagnosticsInstance = "1";

using ac::com::someip::serialization::decode_sample;
using ac::com::someip::serialization::encode_sample;

// An absent optional text prints as "?".
std::string text(const std::optional<std::string>& value) { return value ? *value : "?"; }

/// "UTC <date> <time> | CUSTOMER <date> <time>" of a `times` value.
std::string describeTimes(const std::vector<td::DT_times_struct>& times) {
    std::string out;
    for (const auto& t : times) {
        if (!out.empty()) out += " | ";
        // An absent type counts as 0; 1 prints CUSTOMER, 2 prints UTC, and any other value prints
        // OTHER.
        const auto type = t.type ? static_cast<std::uint32_t>(*t.type) : 0u;
        out += type == 1 ? "CUSTOMER " : type == 2 ? "UTC " : "OTHER ";
        out += text(t.date) + " " + text(t.time);
        if (t.standby) out += " standby=" + std::to_string(*t.standby);
        if (t.vehicleOffTime) out += " vehicleOff=" + std::to_string(*t.vehicleOffTime);
    }
    return out.empty() ? "(none)" : out;
}

std::string describeSettings(const std::vector<td::DT_timeSettings_struct>& settings) {
    // Only the first element is described; any further ones are ignored.
    if (settings.empty()) return "(none)";
    const auto& s = settings.front();
    std::ostringstream out;
    // An absent field prints as "-" for the mode and as "?" for the offset and the DST flag.
    out << "mode=" << (s.timeMode ? std::to_string(static_cast<std::uint32_t>(*s.timeMode)) : "-")
        << " offset=" << (s.timeZoneOffset ? std::to_string(*s.timeZoneOffset) : "?")
        << " dst=" << (s.dstActive ? (*s.dstActive ? "1" : "0") : "?");
    return out.str();
}

// One line per command, said in this order by help.
const char* const kHelp[] = {
    "time <YYYY-MM-DD>T<HH:MM:SS>   the time master publishes this UTC time and the customer time",
    "standby <seconds> <vehicleOff>  the time master publishes standbytime",
    "at-request <challenge> [<rtc> [<minimum>]]  the time master asks for authentic time",
    "timezone <hoursST> <hoursDST> <dstActive 0|1>  the navigation service publishes a time zone",
    "set-customer <YYYY-MM-DD> <HH:MM:SS.mmm+HH:MM>  the Time consumer sets the customer time",
    "set-settings <mode 1|2> <offsetMinutes> <dst 0|1>  the Time consumer sets the time settings",
    "print                            what the Time consumer sees",
    "expect <ms> <text>               wait up to <ms> until the consumer's times contain the text",
    "expect-settings <ms> <text>      the same for the consumer's time settings",
    "await <ms> <text>                wait up to <ms> until an output line contains the text",
    "adaptation <coded 0|1> <YYYY-MM-DDThh:mm:ss+hh:mm>  new adaptation values (and hash) of the diagnostic data",
    "read-did <0447|1186|1187|1188>   the diagnostic tester reads a data identifier",
    "monitors                         the last result of each diagnostic-event monitor",
    "expect-did <ms> <did> <text>     wait up to <ms> until the data identifier reads the text",
    "expect-monitor <ms> <instance> <0|1>  wait up to <ms> until the monitor reported the result",
    "offer|withdraw <master|verifier|keys|navigation|diagnostics>",
    "suspend | resume                 SIGUSR1 | SIGUSR2 to HORA",
    "terminate                        SIGTERM to HORA; waits for its end and says its exit code",
    "registry                         the fake service registry's port and entries",
    "registry-requests                every request the fake registry answered, with its body",
    "registry-forget <id>             the fake registry loses an entry (as after its restart)",
    "quit",
};

}  // namespace

struct SimulatedVehicle::Impl {
    explicit Impl(Output out) : output(std::move(out)) {}

    // The one sink for output. Every thread goes through this lock, so lines are never interleaved
    // and history keeps the order in which they were written.
    void say(const std::string& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        history.push_back(line);
        if (output) output(line);
    }

    // Searches every line said since construction, including lines said before the await began, so
    // await succeeds at once for text already printed.
    bool saidAlready(const std::string& fragment) {
        std::lock_guard<std::mutex> lock(outputMutex);
        for (const auto& line : history) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

    std::shared_ptr<SimProvider> provider(const std::string& name) {
        if (name == "master") return master;
        if (name == "verifier") return verifier;
        if (name == "keys") return keys;
        if (name == "navigation") return navigation;
        if (name == "diagnostics") return diagnostics;
        // The exception is thrown into execute's catch, which turns it into an error line.
        throw std::invalid_argument("unknown service: " + name);
    }

    /// The time master's `time`: the UTC time and the customer time, this one
    /// with the sequence number of the customer offset it answers.
    void publishTime(std::optional<std::uint32_t> sequenceNr) {
        std::int64_t utc = 0;
        std::int64_t delta = 0;
        {
            // Both values are read under one lock, so a concurrent time command and a customer
            // offset cannot mix their updates.
            std::lock_guard<std::mutex> lock(clockMutex);
            utc = utcSeconds;
            delta = customerDelta;
        }
        auto record = [](std::int64_t seconds, std::uint32_t type) {
            const HORA_DT_time_struct t = TimeCalculator::calcFromSecondsSince1970(static_cast<unsigned long>(seconds));
            tms::DT_time_struct r;
            r.type = tms::DT_TimemasterSynch_time_type{type};
            r.year = static_cast<std::uint32_t>(t.year);
            r.month = static_cast<std::uint32_t>(t.month);
            r.day = static_cast<std::uint32_t>(t.day);
            r.hour = static_cast<std::uint32_t>(t.hour);
            r.minute = static_cast<std::uint32_t>(t.minute);
            r.second = static_cast<std::uint32_t>(t.second);
            r.quality = 1u;
            r.pltOffsetSeconds = 0u;
            r.pltOffsetNanoSeconds = 0u;
            return r;
        };
        // The customer time is UTC plus the delta from the last customer offset: a delta of 3600
        // puts the customer record one hour after the UTC record. The UTC record has type 2 and
        // the customer record type 1, and both go out as one two-element field value.
        tms::DT_time_struct customer = record(utc + delta, 1);
        // Only the answer to a customer offset carries a sequence number; the time command
        // publishes without one.
        if (sequenceNr) customer.sequenceNr = *sequenceNr;
        master->notify(kMasterTime, encode_sample(std::vector<tms::DT_time_struct>{record(utc, 2), customer}));
    }

    void serveMaster() {
        master->set_method_handler(kMasterSetCustomerOffset, [this](const Bytes& request) {
            const auto offsets = decode_sample<tms::DT_customerTimeOffset_struct>(request);
            // A request without an offset changes nothing, but it still gets the success reply
            // below.
            if (!offsets.empty() && offsets[0].offsetSeconds) {
                // The offset plus SECONDS_1970_TO_2050 is brought to the scale of utcSeconds, so
                // the delta below is the requested customer time minus the current simulated UTC.
                const std::int64_t customer = *offsets[0].offsetSeconds + TimeCalculator::SECONDS_1970_TO_2050;
                {
                    std::lock_guard<std::mutex> lock(clockMutex);
                    // Storing a delta rather than an absolute time lets later time commands move
                    // the customer time along with UTC.
                    customerDelta = customer - utcSeconds;
                }
                say("master: customerTimeOffset sequenceNr=" + std::to_string(offsets[0].sequenceNr.value_or(0)) +
                    " offset=" + std::to_string(*offsets[0].offsetSeconds));
                // The new time is published inside the handler, before the reply is sent, so the
                // time event carrying this sequence number goes out ahead of the method's answer.
                publishTime(offsets[0].sequenceNr);
            }
            // Every master method replies with code 0 and echoes the request back as its payload.
            return std::make_pair(std::uint8_t{0}, request);
        });
        // Next-DST requests are accepted and otherwise ignored.
        master->set_method_handler(kMasterSetNextDst, [](const Bytes& request) {
            return std::make_pair(std::uint8_t{0}, request);
        });
        master->set_method_handler(kMasterSetAtResponse, [this](const Bytes& request) {
            for (const auto& answer : decode_sample<tms::DT_atResponse_struct>(request)) {
                say("master: atResponse challenge=" + text(answer.challenge) + " timestamp=" + text(answer.ts));
            }
            return std::make_pair(std::uint8_t{0}, request);
        });
    }

    void serveVerifier() {
        verifier->set_method_handler(kVerifierSetAtRequest, [this](const Bytes& request) {
            // Each decoded challenge gets its own atResponse event; the method reply itself only
            // echoes the request.
            for (const auto& asked : decode_sample<vat::DT_atRequest_struct>(request)) {
                say("verifier: atRequest challenge=" + text(asked.challenge));
                test::PackageBuilder package;
                // The request's challenge is copied into the package; without one, the builder
                // keeps the challenge it started with.
                if (asked.challenge) package.chl = *asked.challenge;
                const std::string signed_ = package.text();
                vat::DT_atResponse_struct answer;
                answer.elementId = 1u;
                // The package text is sent as raw bytes, one byte per character.
                answer.kapsPackage = std::vector<std::uint8_t>(signed_.begin(), signed_.end());
                verifier->notify(kVerifierAtResponse, encode_sample(std::vector<vat::DT_atResponse_struct>{answer}));
            }
            return std::make_pair(std::uint8_t{0}, request);
        });
    }

    void serveKeys() {
        const std::string root = test::certificatePem("root");
        // root is built once and captured by value, so every call reuses the same certificate
        // text.
        keys->set_method_handler(kKeysGetCertificate, [this, root](const Bytes& request) {
            // The id is the first two request bytes, big-endian: bytes 00 0C give 12. A request
            // shorter than two bytes reads as 0.
            const unsigned id = request.size() >= 2 ? (request[0] << 8 | request[1]) : 0u;
            say("keys: GetCertificate " + std::to_string(id));
            // Any id other than 12 gets return code 21 and an empty payload.
            if (id != 12) return std::make_pair(std::uint8_t{21}, Bytes{});
            Bytes out;
            const auto size = static_cast<std::uint32_t>(root.size());
            // A 4-byte big-endian length comes before the PEM text; for example, 1000 characters
            // give 00 00 03 E8.
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
            out.insert(out.end(), root.begin(), root.end());
            return std::make_pair(std::uint8_t{0}, out);
        });
    }

    /// The diagnostic data distribution service: the adaptation values by
    /// data identifier, with the hash of the whole set.
    void serveDiagnostics() {
        namespace ddd = krg::services::diagnosticdatadistribution;
        diagnostics->set_method_handler(kGetDiagnosticDataValues, [this](const Bytes& request) {
            // The data type, then the list of identifiers (length fields, 64-bit
            // identifiers); HORA asks for one at a time.
            std::uint64_t id = 0;
            // Bytes 12 to 19 form the big-endian identifier, so a request ending in 00 00 00 00 00
            // 00 04 42 gives 0x0442. A shorter request leaves id 0, which falls into the last
            // branch.
            if (request.size() >= 20) {
                for (std::size_t i = 12; i < 20; ++i) id = id << 8 | request[i];
            }
            ddd::DiagnosticValues_output output;
            {
                std::lock_guard<std::mutex> lock(adaptationMutex);
                // The identifier is narrowed to 32 bits for the answer.
                output.result.dataId = static_cast<std::uint32_t>(id);
                output.result.hashValue = adaptationHash;
                // 0x0442 answers with one byte, 0x10 or 0x00, taken from coded; 0x0B19 answers
                // with the stored customer time text; any other id gets diagReturnType 1 and no
                // values.
                if (id == 0x0442) {
                    output.result.dataValues = {static_cast<std::uint8_t>(coded ? 0x10 : 0x00)};
                } else if (id == 0x0B19) {
                    output.result.dataValues.assign(customerTime.begin(), customerTime.end());
                } else {
                    output.result.diagReturnType = static_cast<ddd::datatypes::DT_diagReturnType>(1);
                }
            }
            Bytes out;
            ac::com::someip::serialization::Serializer(out).serialize(output);
            return std::make_pair(std::uint8_t{0}, out);
        });
    }

    // The values are stored and the hash raised under one lock, so a concurrent
    // GetDiagnosticDataValues never sees new values paired with the old hash. HORA learns of the
    // change only through the hash event sent below.
    void publishAdaptation(bool isCoded, const std::string& text) {
        namespace ddd = krg::services::diagnosticdatadistribution;
        ddd::datatypes::DT_dataValuesHash_struct element;
        {
            std::lock_guard<std::mutex> lock(adaptationMutex);
            coded = isCoded;
            customerTime = text;
            // The hash counts adaptation commands: the first call makes it 1, the next 2.
            element.hashValue = ++adaptationHash;
        }
        element.dataType = 0u;
        element.dataId = 0u;
        // dataType and dataId go out as 0. Since this event is a field of the provider, a late
        // subscriber still gets the last hash.
        diagnostics->notify(kDataValuesHash, encode_sample(std::vector<ddd::datatypes::DT_dataValuesHash_struct>{element}));
    }

    std::string readDid(const std::string& did) {
        namespace dg = krg::services::diag;
        // The same four zero bytes are sent as the read request for every identifier.
        const Bytes noEntries = {0, 0, 0, 0};
        const char* service = did == "0447"   ? dg::d_0447::DataIdentifier_Timezone::service_name
                              : did == "1186" ? dg::d_1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable::service_name
                              : did == "1187" ? dg::d_1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::service_name
                              : did == "1188" ? dg::d_1188::DataIdentifier_HORASomeipDataBusServiceImplausible::service_name
                                              : nullptr;
        // An unknown identifier throws into execute's catch; the failures below are returned as
        // text instead.
        if (service == nullptr) throw std::invalid_argument("unknown data identifier: " + did);
        // A new consumer is made for every read; it waits up to 500 ms for the service and up to 2
        // s for the answer.
        Test_consumer tester(service, "1");
        if (!tester.wait_available(std::chrono::milliseconds(500))) return "did " + did + ": not offered";
        auto reply = tester.call(kDidRead, noEntries, std::chrono::seconds(2));
        if (!reply) return "did " + did + ": no answer";
        if (reply->code != 0) return "did " + did + ": error " + std::to_string(reply->code);
        // 0447: a length field and nine bytes; the others: the count byte,
        // a length field and the entries.
        const Bytes& p = reply->payload;
        if (did == "0447") {
            std::string text;
            // Characters are taken from byte 4 up to the first zero byte or the end of the
            // payload.
            for (std::size_t i = 4; i < p.size() && p[i] != 0; ++i) text.push_back(static_cast<char>(p[i]));
            return "did 0447: " + text;
        }
        // A payload shorter than five bytes cannot hold the count byte and the length field.
        if (p.size() < 5) return "did " + did + ": short answer";
        std::string hex;
        static const char digits[] = "0123456789abcdef";
        // Every byte from index 5 on is written as two lowercase hex digits: bytes 0x80 0x01
        // become "8001".
        for (std::size_t i = 5; i < p.size(); ++i) {
            hex += digits[p[i] >> 4];
            hex += digits[p[i] & 0xF];
        }
        return "did " + did + ": count=" + std::to_string(p[0]) + " " + hex;
    }

    int monitorResult(const std::string& instance) {
        // The recorder keeps every value reported for an instance; the last one is the monitor's
        // current result.
        const auto values = recorder.values(instance);
        return values.empty() ? -1 : values.back();
    }

    std::vector<td::DT_times_struct> latestTimes() {
        // Asking for one event with a zero wait returns at once with whatever has arrived; only
        // the most recent event is decoded.
        auto all = consumer->wait_events(kTimesEvent, 1, std::chrono::milliseconds(0));
        return all.empty() ? std::vector<td::DT_times_struct>{} : decode_sample<td::DT_times_struct>(all.back());
    }
    std::vector<td::DT_timeSettings_struct> latestSettings() {
        auto all = consumer->wait_events(kTimeSettingsEvent, 1, std::chrono::milliseconds(0));
        return all.empty() ? std::vector<td::DT_timeSettings_struct>{} : decode_sample<td::DT_timeSettings_struct>(all.back());
    }

    Output output;
    std::mutex outputMutex;
    std::vector<std::string> history;  // every line said, for `await`
    ara::per::testing::ScopedStorageDirectory storage;
    // The destructor resets runtime explicitly, after the consumer, the registry and the providers
    // that use it.
    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
    std::shared_ptr<SimProvider> master;
    std::shared_ptr<SimProvider> verifier;
    std::shared_ptr<SimProvider> keys;
    std::shared_ptr<SimProvider> navigation;
    std::shared_ptr<SimProvider> diagnostics;
    ac::dm::dem::testing::Monitor_recorder recorder;
    std::mutex adaptationMutex;
    // coded starts out true, so identifier 0x0442 answers 0x10 until an adaptation command clears
    // it.
    bool coded = true;
    std::string customerTime;
    std::uint64_t adaptationHash = 0;
    // Made only after every provider is offered; its subscriptions receive HORA's Time events.
    std::unique_ptr<Test_consumer> consumer;
    std::unique_ptr<FakeServiceRegistry> registry;
    // Runs runHORA; the destructor joins it before anything it uses is torn down.
    std::thread hora;
    // Holds -1 while HORA runs; HORA's thread writes it and other threads read it, hence the
    // atomic.
    std::atomic<int> exitCode{-1};
    std::mutex clockMutex;
    std::int64_t utcSeconds = 1767225600;  // 2026-01-01T00:00:00Z
    // Customer time minus UTC, in seconds; stays 0 until the master receives a customer offset.
    std::int64_t customerDelta = 0;
};

SimulatedVehicle::SimulatedVehicle(Output output) : SimulatedVehicle(std::move(output), Options()) {}

SimulatedVehicle::SimulatedVehicle(Output output, Options options)
    : impl_(std::make_unique<Impl>(std::move(output))) {
    Impl& v = *impl_;
    // Up before HORA, which registers its services at start.
    v.registry = std::make_unique<FakeServiceRegistry>(
        options.registryPort, [&v](const FakeServiceRegistry::Request& request) { v.say("registry: " + request.describe()); });
    // This line goes out before HORA starts, so a reader of the output learns the port before any
    // registry request.
    v.say("registry port " + std::to_string(v.registry->port()));
    // HORA's NuBo services register where this setting points; unset, at
    // the fake. Set before HORA's thread starts, the only one that reads it.
    ::setenv("HORA_NUBO_REGISTRY_PORT", std::to_string(v.registry->port()).c_str(), 0);
    v.runtime = std::make_unique<ac::com::runtime::Component_singleton>(false, "");
    // The master keeps its at-request, standby and time events as fields, the navigation service
    // its time zone event, and the verifier and keys none at all.
    v.master = std::make_shared<SimProvider>(krg::services::timemastersynch::TimemasterSynch::service_name, "master",
                                             std::set<std::uint16_t>{kMasterAtRequest, kMasterStandby, kMasterTime});
    v.verifier = std::make_shared<SimProvider>(krg::services::verifyauthentictime::VerifyAuthenticTime::service_name,
                                               "verifier", std::set<std::uint16_t>{});
    v.keys = std::make_shared<SimProvider>(lokk::interfaces::typeidaccess::TypeIdAccess::service_name, "keys",
                                           std::set<std::uint16_t>{});
    v.navigation = std::make_shared<SimProvider>(krg::services::rtd2::Rtd2::service_name, "navigation",
                                                 std::set<std::uint16_t>{kNavigationTimezone});
    // Handlers are set before any offer; a request to a provider with no handler for its index
    // gets no reply at all.
    v.serveMaster();
    v.serveVerifier();
    v.diagnostics = std::make_shared<SimProvider>(
        krg::services::diagnosticdatadistribution::DiagnosticDataDistribution::service_name, kDiagnosticsInstance,
        std::set<std::uint16_t>{kDataValuesHash});
    v.serveKeys();
    v.serveDiagnostics();
    // Each provider is offered with a shared pointer to itself for the runtime to hold.
    for (const auto& p : {v.master, v.verifier, v.keys, v.navigation, v.diagnostics}) p->offer(p);
    v.consumer = std::make_unique<Test_consumer>(krg::services::time::Time::service_name,
                                                 krg::services::time::Time::instance_specifier);
    v.consumer->subscribe(kTimesEvent);
    v.consumer->subscribe(kTimeSettingsEvent);
    // The lambda captures Impl by reference; Impl outlives the thread, because the destructor
    // joins the thread before impl_ goes.
    v.hora = std::thread([&v] { v.exitCode = hora::runHORA(); });
    // A slow start is only reported; construction still completes and commands can be run.
    if (!v.consumer->wait_available(std::chrono::seconds(20))) v.say("error: HORA did not offer the Time service");
}

SimulatedVehicle::~SimulatedVehicle() {
    Impl& v = *impl_;
    // SIGTERM is sent only while HORA has not ended; after a terminate command the exit code is
    // already set and the join returns at once.
    if (v.exitCode.load() < 0) hora::processReceivedSignal(SIGTERM);
    if (v.hora.joinable()) v.hora.join();
    // Once HORA has ended, the consumer and registry go first. The providers are then withdrawn in
    // reverse order of creation, ignoring failures such as a provider already withdrawn by a
    // command. The runtime goes last, because all of these use it.
    v.consumer.reset();
    v.registry.reset();
    for (const auto& p : {v.diagnostics, v.navigation, v.keys, v.verifier, v.master}) {
        try {
            p->withdraw();
        } catch (const std::exception&) {
        }
    }
    v.runtime.reset();
}

std::string SimulatedVehicle::readDid(const std::string& did) { return impl_->readDid(did); }

bool SimulatedVehicle::waitForDid(const std::string& did, const std::string& fragment,
                                  std::chrono::milliseconds limit) {
    // eventually repeats the read until the fragment appears or the limit passes; each try makes a
    // new tester consumer and may itself wait up to 2.5 s.
    return ac::com::runtime::testing::eventually(
        [&] { return readDid(did).find(fragment) != std::string::npos; }, limit);
}

int SimulatedVehicle::monitorResult(const std::string& instance) { return impl_->monitorResult(instance); }

bool SimulatedVehicle::waitForMonitor(const std::string& instance, int value, std::chrono::milliseconds limit) {
    return ac::com::runtime::testing::eventually([&] { return monitorResult(instance) == value; }, limit);
}

int SimulatedVehicle::exitCode() const { return impl_->exitCode.load(); }

std::uint16_t SimulatedVehicle::registryPort() const { return impl_->registry->port(); }

std::string SimulatedVehicle::consumerTimes() { return describeTimes(impl_->latestTimes()); }

bool SimulatedVehicle::waitForTimes(const std::string& fragment, std::chrono::milliseconds limit) {
    return ac::com::runtime::testing::eventually(
        [&] { return consumerTimes().find(fragment) != std::string::npos; }, limit);
}

std::size_t SimulatedVehicle::timesNotifications() {
    // Asking for zero events with no wait returns every times event received so far, so the size
    // is the count.
    return impl_->consumer->wait_events(kTimesEvent, 0, std::chrono::milliseconds(0)).size();
}

bool SimulatedVehicle::waitForTimesNotifications(std::size_t count, std::chrono::milliseconds limit) {
    // True only if at least count events arrived within the limit.
    return impl_->consumer->wait_events(kTimesEvent, count, limit).size() >= count;
}

std::string SimulatedVehicle::consumerSettings() { return describeSettings(impl_->latestSettings()); }

bool SimulatedVehicle::waitForSettings(const std::string& fragment, std::chrono::milliseconds limit) {
    return ac::com::runtime::testing::eventually(
        [&] { return consumerSettings().find(fragment) != std::string::npos; }, limit);
}

bool SimulatedVehicle::execute(const std::string& line) {
    Impl& v = *impl_;
    // The first word is the command; each branch reads its own arguments from the same stream, so
    // missing arguments leave the branch's initial values.
    std::istringstream in(line);
    std::string command;
    in >> command;
    try {
        // Blank lines and lines starting with # are ignored, so scripts can carry comments.
        if (command.empty() || command[0] == '#') return true;
        if (command == "quit") return false;
        if (command == "help") {
            for (const char* entry : kHelp) v.say(entry);
        } else if (command == "time") {
            std::string when;
            in >> when;
            // The argument is given without a zone, and a Z is appended: "<date>T<time>" becomes
            // "<date>T<time>Z".
            const HORA_DT_time_struct t = TimeMapper::mapFromZuluTimeString(when + "Z");
            if (t.type == TimeType::Invalid) throw std::invalid_argument("bad time: " + when);
            {
                std::lock_guard<std::mutex> lock(v.clockMutex);
                // Only UTC moves; customerDelta stays the same, so the published customer time
                // moves along with it.
                v.utcSeconds = static_cast<std::int64_t>(TimeCalculator::calcSecondsSince1970(t));
            }
            // No sequence number, since this time is not an answer to a customer offset.
            v.publishTime(std::nullopt);
        } else if (command == "standby") {
            std::uint32_t seconds = 0;
            std::uint32_t off = 0;
            in >> seconds >> off;
            tms::DT_standbytime_struct s;
            s.elementId = 1u;
            s.seconds = seconds;
            s.vehicleOffTime = off;
            v.master->notify(kMasterStandby, encode_sample(std::vector<tms::DT_standbytime_struct>{s}));
        } else if (command == "at-request") {
            tms::DT_atRequest_struct r;
            // An absent rtc or minimum keeps these initial values, because extracting a string at
            // the end of the stream fails without changing it; an absent challenge stays empty.
            std::string challenge, rtc = "2029-12-31T23:59:59Z", minimum = "2029-01-01T00:00:00Z";
            in >> challenge >> rtc >> minimum;
            r.elementId = 1u;
            r.challenge = challenge;
            r.rtcTime = rtc;
            r.minimumTime = minimum;
            v.master->notify(kMasterAtRequest, encode_sample(std::vector<tms::DT_atRequest_struct>{r}));
        } else if (command == "timezone") {
            int st = 0, dst = 0, active = 0;
            in >> st >> dst >> active;
            // Both zones use the same fixed switch day and hour; only the offset hours and the
            // month differ, month 10 for standard time and 3 for DST.
            auto zone = [](int hours, std::uint8_t month) {
                tz::DT_timezone z;
                z.timezoneOffsetUtcHours = hours;
                z.timezoneOffsetUtcMinutes = std::uint8_t{0};
                z.year = std::uint16_t{2026};
                z.monthOfYear = month;
                z.dayOfMonth = std::uint8_t{25};
                z.hourOfDay = std::uint8_t{2};
                z.minuteOfHour = std::uint8_t{0};
                return z;
            };
            tz::DT_timezoneInformation info;
            tz::DT_timezoneInformationType type;
            type.timezoneInformationType = tz::timezoneInformationType_timezoneInformationType{1};
            info.type = type;
            info.timezoneST = zone(st, 10);
            info.timezoneDST = zone(dst, 3);
            info.timezoneDSTactive = active != 0;
            tz::DT_timezoneInformation_struct element;
            // The id's first byte is 1 and the other fifteen bytes are zero.
            element.id = std::array<std::uint8_t, 16>{1};
            element.timezoneInformation = info;
            v.navigation->notify(kNavigationTimezone,
                                 encode_sample(std::vector<tz::DT_timezoneInformation_struct>{element}));
        } else if (command == "set-customer") {
            std::string date, time;
            in >> date >> time;
            td::DT_times_struct element;
            element.type = td::DT_Time_times_type{1};
            element.date = date;
            element.time = time;
            // Waits up to 12 s for HORA's answer; an empty reply means a time-out, otherwise the
            // code or the decoded times are reported.
            auto reply = v.consumer->call(kSetTimes, encode_sample(std::vector<td::DT_times_struct>{element}),
                                          std::chrono::seconds(12));
            if (!reply) {
                v.say("set-customer: no answer");
            } else if (reply->code != 0) {
                v.say("set-customer: error " + std::to_string(reply->code));
            } else {
                v.say("set-customer: " + describeTimes(decode_sample<td::DT_times_struct>(reply->payload)));
            }
        } else if (command == "set-settings") {
            std::uint32_t mode = 0;
            std::int32_t offset = 0;
            int dst = 0;
            in >> mode >> offset >> dst;
            td::DT_timeSettings_struct element;
            // The mode is passed through unchecked, so values other than 1 and 2 reach HORA as
            // given.
            element.timeMode = td::DT_Time_timeSettings_timeMode{mode};
            element.timeZoneOffset = offset;
            element.dstActive = dst != 0;
            auto reply = v.consumer->call(kSetTimeSettings, encode_sample(std::vector<td::DT_timeSettings_struct>{element}),
                                          std::chrono::seconds(12));
            if (!reply) {
                v.say("set-settings: no answer");
            } else if (reply->code != 0) {
                v.say("set-settings: error " + std::to_string(reply->code));
            } else {
                v.say("set-settings: " + describeSettings(decode_sample<td::DT_timeSettings_struct>(reply->payload)));
            }
        } else if (command == "adaptation") {
            int isCoded = 1;
            std::string text;
            in >> isCoded >> text;
            v.publishAdaptation(isCoded != 0, text);
        } else if (command == "read-did") {
            std::string did;
            in >> did;
            // Unknown identifiers and read failures both end up as one output line, the first
            // through the catch below.
            v.say(v.readDid(did));
        } else if (command == "monitors") {
            // The four monitor instances listed; an instance with no report yet shows -1.
            for (const char* instance : {"8558081", "8558337", "8558338", "8558339"}) {
                v.say(std::string("monitor ") + instance + ": " + std::to_string(v.monitorResult(instance)));
            }
        } else if (command == "expect-did" || command == "expect-monitor") {
            long ms = 0;
            std::string which;
            std::string fragment;
            in >> ms >> which;
            // The rest of the line, spaces included, is the fragment; for expect-monitor it must
            // parse as an integer, or stoi throws into the catch below.
            std::getline(in >> std::ws, fragment);
            const std::chrono::milliseconds limit(ms);
            const bool ok = command == "expect-did" ? waitForDid(which, fragment, limit)
                                                    : waitForMonitor(which, std::stoi(fragment), limit);
            // expect-did also shows a fresh reading, so a timeout line tells what the identifier
            // read instead.
            v.say(command + (ok ? ": ok " : ": timeout ") + which + " " + fragment +
                  (command == "expect-did" ? " (" + v.readDid(which) + ")" : ""));
        } else if (command == "print") {
            v.say("times: " + describeTimes(v.latestTimes()));
            v.say("settings: " + describeSettings(v.latestSettings()));
        } else if (command == "expect" || command == "expect-settings" || command == "await") {
            long ms = 0;
            std::string fragment;
            in >> ms;
            std::getline(in >> std::ws, fragment);
            const std::chrono::milliseconds limit(ms);
            // await checks only the lines said so far through say, including lines from runtime
            // threads and registry reports.
            const bool ok = command == "expect"            ? waitForTimes(fragment, limit)
                            : command == "expect-settings" ? waitForSettings(fragment, limit)
                                                           : ac::com::runtime::testing::eventually(
                                                                 [&] { return v.saidAlready(fragment); }, limit);
            v.say(command + (ok ? ": ok " : ": timeout ") + fragment);
        } else if (command == "offer" || command == "withdraw") {
            std::string name;
            in >> name;
            // An unknown name throws, and so does offering a provider already offered; both become
            // an error line.
            auto p = v.provider(name);
            if (command == "offer") {
                p->offer(p);
            } else {
                p->withdraw();
            }
        } else if (command == "suspend") {
            hora::processReceivedSignal(SIGUSR1);
            // The Time service is withdrawn while HORA is suspended.
            const bool gone = ac::com::runtime::testing::eventually(
                [&] { return v.consumer->subscription_state(kTimesEvent) != 0; }, std::chrono::seconds(10));
            v.say(gone ? "suspended" : "error: HORA did not withdraw the Time service");
        } else if (command == "resume") {
            hora::processReceivedSignal(SIGUSR2);
            // After the wait succeeds, both events are subscribed again, so the consumer's later
            // values come from the resumed service.
            if (!v.consumer->wait_available(std::chrono::seconds(10))) {
                v.say("error: HORA did not offer the Time service again");
            } else {
                // As a consumer does when the service returns: subscribe again.
                for (std::uint16_t event : {kTimesEvent, kTimeSettingsEvent}) {
                    v.consumer->unsubscribe(event);
                    v.consumer->subscribe(event);
                }
                v.say("resumed");
            }
        } else if (command == "terminate") {
            hora::processReceivedSignal(SIGTERM);
            // Waits up to 30 s for HORA's thread to set the exit code.
            const bool ended = ac::com::runtime::testing::eventually([&] { return v.exitCode.load() >= 0; },
                                                                     std::chrono::seconds(30));
            v.say(ended ? "hora exited " + std::to_string(v.exitCode.load()) : "error: HORA did not end");
        } else if (command == "registry") {
            v.say("registry port " + std::to_string(v.registry->port()));
            const auto entries = v.registry->entries();
            if (entries.empty()) v.say("registry: no entries");
            // Each entry is listed with its generated id and the name it was registered under.
            for (const auto& entry : entries) v.say("registry: entry " + entry.id + " " + entry.name);
        } else if (command == "registry-requests") {
            const auto requests = v.registry->requests();
            if (requests.empty()) v.say("registry: no requests");
            for (std::size_t i = 0; i < requests.size(); ++i) {
                std::string body = requests[i].body;
                while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
                // Requests are numbered from 1 in the order the registry answered them.
                v.say("registry: request " + std::to_string(i + 1) + ": " + requests[i].describe() +
                      (body.empty() ? "" : " " + body));
            }
        } else if (command == "registry-forget") {
            std::string id;
            in >> id;
            // An unknown id throws and is reported as "error: no registry entry <id>".
            if (!v.registry->forget(id)) throw std::invalid_argument("no registry entry " + id);
            v.say("registry: forgot " + id);
        } else {
            v.say("error: unknown command: " + command);
        }
    } catch (const std::exception& e) {
        // Any exception from a command, whether from parsing, a provider or a wait, becomes one
        // error line and the vehicle keeps running; only quit returns false.
        v.say(std::string("error: ") + e.what());
    }
    return true;
}

}  // namespace sim
}  // namespace hora
