// Answers kept for reuse: every kind of write is seen by the next read, also
// while many readers run; answers with a time stamp are built anew; kept
// answers go out byte for byte as built ones do.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "KeptAnswers.h"
#include "Nubo/Util/WorkerCall.h"
#include "TestService.h"

using servicedb_testing::Reply;
using servicedb_testing::TestService;
using namespace Nubo::Mapping::OperationResult;

namespace {

// The id the registration case writes; its read of /Alpha/id must return exactly this text as the
// whole body.
const std::string NEW_SERVICE_ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

/// Runs `work` on the service's worker, as the application's messages do.
void onWorker(TestService& service, const std::function<void()>& work) {
    // A failing ASSERT_TRUE leaves only this helper, not the calling test, so the test goes on
    // without the work having run and its own checks then decide.
    ASSERT_TRUE(Nubo::Util::runOnWorker(service.sync(), work, Nubo::Util::MESSAGE_PRIO_DEFAULT, "test"));
}

/// The application's update of one object of Alpha/items.
void applicationUpdate(TestService& service, const std::string& uuid, const std::string& json) {
    // Only the UUID is set on this empty object: it names the stored item that the JSON is applied
    // to.
    Nubo::DBData::XObject target(nullptr);
    target.setUUID(Nubo::DBData::UUID(uuid));
    // InputIPC is the context of the application's own input; called from the test thread instead
    // of through onWorker, this same update is the case of a database written beside the worker.
    service.cache().updateCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Alpha", "items",
                                               target,
                                               Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>());
}

// A plain substring search over the body, so callers quote their values, e.g. "\"fifth\"", to
// match a JSON string and not part of some other text.
bool holds(const Reply& reply, const std::string& text) { return reply.body.find(text) != std::string::npos; }

/// The whole answer to one request, as it arrives, without its "Date".
std::string exchange(unsigned short port, const std::string& method, const std::string& target,
                     const std::vector<std::string>& headers) {
    // The service must accept connections on the IPv6 loopback address at this port.
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("::1", port));
    // Twenty seconds, so a server that neither answers nor closes cannot hold the read loop below
    // without end.
    socket.setReceiveTimeout(Poco::Timespan(20, 0));
    // Besides the given headers the request carries only Host; the loop below reads until
    // receiveBytes returns zero, so the answer is complete only once the server closes the
    // connection.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: [::1]\r\n";
    for (const std::string& header : headers) request += header + "\r\n";
    request += "\r\n";
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char block[4096];
    // Collects every block until the peer closes; the result keeps the status line, headers and
    // body exactly as sent.
    for (int got; (got = socket.receiveBytes(block, sizeof block)) > 0;) answer.append(block, got);
    // The Date header differs from one answer to the next, so a byte-for-byte comparison needs it
    // removed; searching with the leading CRLF matches it only at the start of a line.
    const std::size_t date = answer.find("\r\nDate: ");
    // Erases from the CRLF before "Date:" up to the CRLF that ends its line, e.g. "OK\r\nDate:
    // x\r\nServer" becomes "OK\r\nServer"; without a Date nothing changes.
    if (date != std::string::npos) answer.erase(date, answer.find("\r\n", date + 2) - date);
    return answer;
}

// Exercises the store alone: an answer is found only under the key and the version it was kept at.
TEST(KeptAnswersStore, ServesOnlyAtTheVersionItWasBuiltAt) {
    Nubo::KeptAnswers kept;
    const auto answer = std::make_shared<Nubo::Command::HttpResponse>(Poco::Net::HTTPResponse::HTTP_OK);
    answer->setDataFromText("{\"a\":1}", Nubo::Command::HttpResponse::CONTENT_TYPE_JSON);
    // The version depends on the argument and on noteChange: a change in either one makes the kept
    // answer unreachable, as the checks below show.
    const Nubo::KeptAnswers::Version start = kept.version(7);
    kept.keep("GET 1 /a", start, answer);
    EXPECT_EQ(answer, kept.find("GET 1 /a", kept.version(7)));
    // The method is part of the key, so a HEAD finds nothing kept for a GET.
    EXPECT_EQ(nullptr, kept.find("HEAD 1 /a", kept.version(7)));
    EXPECT_EQ(nullptr, kept.find("GET 1 /a", kept.version(8)));  // the worker took a change
    kept.noteChange();                                           // the database noted one
    EXPECT_EQ(nullptr, kept.find("GET 1 /a", kept.version(7)));
    // An answer of the new version drops those of the old one.
    kept.keep("GET 1 /b", kept.version(7), answer);
    // After noteChange, version(7) is a newer version, and keeping at it leaves only "/b" in the
    // store.
    EXPECT_EQ(1u, kept.size());
    // Even with the old version nothing is found: the old answer is gone, not only hidden.
    EXPECT_EQ(nullptr, kept.find("GET 1 /a", start));
    // Answers without a text body are not kept; too many answers start anew.
    kept.keep("GET 1 /c", kept.version(7), std::make_shared<Nubo::Command::HttpResponse>());
    EXPECT_EQ(1u, kept.size());
    // With "/b" already kept, these MAX_ANSWERS further keeps pass the bound at some point.
    for (std::size_t i = 0; i < Nubo::KeptAnswers::MAX_ANSWERS; ++i) {
        kept.keep("GET 1 /" + std::to_string(i), kept.version(7), answer);
    }
    // The bound holds, and because the store starts anew when full instead of refusing, the last
    // key kept is still found.
    EXPECT_LE(kept.size(), Nubo::KeptAnswers::MAX_ANSWERS);
    EXPECT_NE(nullptr, kept.find("GET 1 /" + std::to_string(Nubo::KeptAnswers::MAX_ANSWERS - 1), kept.version(7)));
}

struct WriteCase {
    std::string name;
    std::string target;                               ///< read before and after the write
    std::function<void(TestService&)> write;          ///< answered when it returns
    std::function<bool(TestService&, const Reply&)> seen;  ///< the read shows the write
};

TEST(KeptAnswers, AReadAfterEveryKindOfWriteSeesIt) {
    // The cases share one service and run in order, so each starts from the state the earlier ones
    // left, e.g. the first item is renamed by one case and again by the last.
    const std::vector<WriteCase> cases{
        {"application creates", "/Alpha/items/",
         [](TestService& s) { onWorker(s, [&] { s.insert("Alpha", "items", "{\"name\":\"fifth\"}"); }); },
         [](TestService&, const Reply& r) { return holds(r, "\"fifth\""); }},
        {"application updates", "/Alpha/items/?count=1",
         [](TestService& s) { onWorker(s, [&] { applicationUpdate(s, s.first, "{\"name\":\"renamed\"}"); }); },
         [](TestService&, const Reply& r) { return holds(r, "\"renamed\""); }},
        {"application deletes", "/Alpha/items/",
         [](TestService& s) { onWorker(s, [&] { s.cache().deleteXObject(s.second); }); },
         [](TestService& s, const Reply& r) { return !holds(r, s.second); }},
        {"client creates", "/Alpha/items/",
         [](TestService& s) {
             // Scripts the test data handler's result for the next create; with ObjectCreated the
             // POST answers 201.
             s.handler.script("create", {ObjectCreated});
             EXPECT_EQ(201, s.alpha("POST", "/Alpha/items/", "{\"text\":\"posted\"}").status);
         },
         [](TestService&, const Reply& r) { return holds(r, "\"posted\""); }},
        {"client deletes an object", "/Alpha/items/",
         [](TestService& s) {
             // The delete of a whole object is scripted as ObjectUpdated, and the HTTP answer is
             // then 200.
             s.handler.script("delete", {ObjectUpdated});
             EXPECT_EQ(200, s.alpha("DELETE", "/Alpha/items/" + s.third).status);
         },
         [](TestService& s, const Reply& r) { return !holds(r, s.third); }},
        {"client deletes an attribute", "/Alpha/items/?count=1",
         [](TestService& s) {
             s.handler.script("deleteAttributes", {ObjectUpdated});
             // $fields=text names the one attribute deleted from the first item; the seen check
             // looks for that item's text to be absent.
             EXPECT_EQ(200, s.alpha("DELETE", "/Alpha/items/" + s.first + "?$fields=text").status);
         },
         [](TestService&, const Reply& r) { return !holds(r, "alpha one"); }},
        {"registration gives the service its id", "/Alpha/id",
         [](TestService& s) { onWorker(s, [&] { s.cache().updateServiceUUID("Alpha", NEW_SERVICE_ID); }); },
         [](TestService&, const Reply& r) { return r.body == NEW_SERVICE_ID; }},
        // A change made on the worker without the database's write
        // operations: the worker counts it.
        {"service description changes on the worker", "/",
         [](TestService& s) { onWorker(s, [&] { s.cache().selectService("Alpha")->setVersions({"2.0.0"}); }); },
         [](TestService&, const Reply& r) { return holds(r, "\"2.0.0\""); }},
        // A write that no worker message carries: the database counts it.
        {"database written beside the worker", "/Alpha/items/?count=1",
         [](TestService& s) { applicationUpdate(s, s.first, "{\"name\":\"direct\"}"); },
         [](TestService&, const Reply& r) { return holds(r, "\"direct\""); }},
    };
    // One service for all: each write comes after the writes before it.
    TestService service;
    // Turns the store on, so each read below can be kept and served again.
    service.keepAnswers = true;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply before = service.alpha("GET", c.target);
        ASSERT_EQ(200, before.status) << before.body;
        // Proves that the later read shows the write and not a state that was already there.
        ASSERT_FALSE(c.seen(service, before)) << before.body;
        // The second read is the one that can come from the store; it must match the built one.
        EXPECT_EQ(before.body, service.alpha("GET", c.target).body);
        // At least one read was kept, so the read after the write would be stale if the write did
        // not end that kept answer.
        EXPECT_LE(1u, service.cache().keptAnswers()->size());
        c.write(service);
        // Runs as soon as write returns; a kept answer of the old version here would fail seen.
        const Reply after = service.alpha("GET", c.target);
        EXPECT_EQ(200, after.status);
        EXPECT_TRUE(c.seen(service, after)) << after.body;
    }
}

// A read whose answer is kept is served while the worker is held inside a client's update.
TEST(KeptAnswers, AKeptAnswerNeedsNoWorker) {
    TestService service;
    service.keepAnswers = true;
    const Reply built = service.alpha("GET", "/Alpha/items/");
    // Taken after the first read, so any rise checked below comes from the update alone.
    const std::uint64_t changes = service.sync().changeCount();
    // A client's update waits at the data handler, on the worker.
    service.handler.closeGate();
    auto update = std::async(std::launch::async, [&] {
        return service.alpha("POST", "/Alpha/items/" + service.first, "{\"count\":5}").status;
    });
    // Waits until the update really holds the worker, else the read below might be served before
    // the update reaches it.
    ASSERT_TRUE(service.handler.waitUntilBlocked());
    // If this read needed the worker it could not be answered before openGate below; the update is
    // not yet answered, so the kept answer is still current.
    const Reply kept = service.alpha("GET", "/Alpha/items/");
    service.handler.openGate();
    EXPECT_EQ(200, kept.status);
    EXPECT_EQ(built.body, kept.body);
    // Joins the update so that its change is counted before the check.
    update.get();
    // Reads are no changes; the update is one.
    EXPECT_EQ(changes + 1, service.sync().changeCount());
}

// Four readers race twenty worker writes; none may read a count older than the last write answered
// before its request began.
TEST(KeptAnswers, ReadersNeverSeeAStateOlderThanTheLastAnsweredWrite) {
    TestService service;
    service.keepAnswers = true;
    const int writes = 20;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    // The count each state carries: 1 before any write, 100 + w after write w, e.g. 103 after the
    // third.
    const auto countAfter = [](int write) { return write == 0 ? 1 : 100 + write; };
    std::vector<std::future<int>> readers;
    for (int r = 0; r < 4; ++r) {
        readers.push_back(std::async(std::launch::async, [&] {
            int stale = 0;
            while (!done.load()) {
                // Loaded before the request, so every write counted here had returned before the
                // read began.
                const int known = answered.load();
                const Reply reply = service.alpha("GET", "/Alpha/items/" + service.first);
                Poco::JSON::Object::Ptr json = reply.json();
                // -1 tells a failed read apart from a stale count; either one fails the check at
                // the end.
                if (reply.status != 200 || json.isNull()) return -1;
                const int count = json->getArray("data")->getObject(0)->getValue<int>("count");
                if (count < countAfter(known)) ++stale;
            }
            return stale;
        }));
    }
    for (int write = 1; write <= writes; ++write) {
        onWorker(service, [&] { applicationUpdate(service, service.first, "{\"count\":" + std::to_string(100 + write) + "}"); });
        // Published only after onWorker has returned, that is, after the write was answered.
        answered = write;
    }
    // Readers see this at their next turn of the loop and return their stale counts.
    done = true;
    for (auto& reader : readers) EXPECT_EQ(0, reader.get());
    // After the last write the read shows 120.
    EXPECT_EQ(countAfter(writes),
              service.alpha("GET", "/Alpha/items/" + service.first).json()->getArray("data")->getObject(0)->getValue<int>(
                  "count"));
}

// An answer that carries a time stamp is never kept, while a plain list is.
TEST(KeptAnswers, AnswersWithATimeStampAreBuiltAnew) {
    TestService service;
    service.keepAnswers = true;
    // The answer of a service carries the time of the answer.
    const Reply first = service.alpha("GET", "/Alpha/");
    ASSERT_EQ(200, first.status);
    ASSERT_TRUE(first.json()->has("timestamp"));
    // Reads again for up to five seconds until the time stamp has moved on.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Reply later = service.alpha("GET", "/Alpha/");
    while (later.body == first.body && std::chrono::steady_clock::now() < limit) later = service.alpha("GET", "/Alpha/");
    // Had the second read come from the store, both time stamps would be equal.
    EXPECT_NE(first.json()->getValue<Poco::Int64>("timestamp"), later.json()->getValue<Poco::Int64>("timestamp"));
    // No answer of the service read was kept, however many reads ran.
    EXPECT_EQ(0u, service.cache().keptAnswers()->size());
    EXPECT_EQ(200, service.alpha("GET", "/Alpha/items/").status);
    // The items list is kept, and it is the only answer in the store.
    EXPECT_EQ(1u, service.cache().keptAnswers()->size());
}

// A request leaves the same log records whether its answer is built or sent from the store.
TEST(KeptAnswers, ARequestWritesTheSameLogRecordsWhetherItsAnswerIsBuiltOrKept) {
    TestService service;
    service.keepAnswers = true;
    // With this element deleted, reading /Alpha/strict/ finds none, which writes the first case's
    // record.
    onWorker(service, [&] { service.cache().deleteXObject(service.strictOne); });
    struct Case {
        std::string target;
        std::string record;  ///< written while the request is read or its answer built
    };
    const std::vector<Case> cases{
        {"/Alpha/strict/", "Selection of Elements for Resource \"/Alpha/strict/\" returned 0 results."},
        {"/api/v1/Alpha/items/", "removed API part of URI"},
        {"/Alpha/items/", "HTTP getMethod is:\tGET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::size_t written = service.capture->count(c.record);
        EXPECT_EQ(200, service.alpha("GET", c.target).status);
        // The records of one built request; the check below requires at least one.
        const std::size_t perRequest = service.capture->count(c.record) - written;
        EXPECT_LE(1u, perRequest);
        // These two rounds are served from the store and must add exactly as many records.
        for (int round = 0; round < 2; ++round) {
            written = service.capture->count(c.record);
            EXPECT_EQ(200, service.alpha("GET", c.target).status);
            EXPECT_EQ(written + perRequest, service.capture->count(c.record));
        }
    }
}

// Every variant of every target is built with the store off and then asked twice with it on; each
// answer must equal the built one byte for byte, apart from Date.
TEST(KeptAnswers, KeptAnswersGoOutByteForByteAsBuiltOnes) {
    TestService service;
    const std::vector<std::string> targets{
        "/",
        "/id",
        "/Alpha/id",
        "/Alpha/spec",
        "/Alpha/items/",
        "/Alpha/items/id",
        "/Alpha/items/spec",
        "/Alpha/items/?$limit=2&$offset=1",
        "/Alpha/items/?$sortby=count&$fields=count,name",
        "/Alpha/items/?text=alpha%25",
        "/Alpha/items/" + service.first + "?$expand=1",
    };
    // Each call sends a GET through the service; with the store on, that GET is kept like any
    // other read.
    const auto tagOf = [&](const std::string& target) { return service.alpha("GET", target).etag; };
    const auto variants = [&](const std::string& target) {
        // The tag is read anew on each call, so the If-None-Match variants name the tag current at
        // that time.
        const std::string tag = tagOf(target);
        // Nine variants: HEAD, gzip and weighted deflate encodings, the matching tag, a tag that
        // does not match, and mixes of these.
        return std::vector<std::pair<std::string, std::vector<std::string>>>{
            {"GET", {}},
            {"HEAD", {}},
            {"GET", {"Accept-Encoding: gzip"}},
            {"GET", {"Accept-Encoding: deflate, gzip;q=0.5"}},
            {"HEAD", {"Accept-Encoding: gzip"}},
            {"GET", {"If-None-Match: " + tag}},
            {"HEAD", {"If-None-Match: " + tag}},
            {"GET", {"If-None-Match: \"1-2\""}},
            {"GET", {"Accept-Encoding: gzip", "If-None-Match: " + tag}},
        };
    };
    std::vector<std::string> built;
    for (const std::string& target : targets) {
        for (const auto& variant : variants(target)) {
            // Built answers in the exact order the passes below walk, so one running index finds
            // each.
            built.push_back(exchange(service.alphaPort(), variant.first, target, variant.second));
        }
    }
    // Turned on only now, so every answer above was built.
    service.keepAnswers = true;
    for (int pass = 0; pass < 2; ++pass) {  // first kept, then sent from the store
        std::size_t index = 0;
        for (const std::string& target : targets) {
            for (const auto& variant : variants(target)) {
                SCOPED_TRACE(variant.first + " " + target + (variant.second.empty() ? "" : " " + variant.second.back()));
                EXPECT_EQ(built[index++], exchange(service.alphaPort(), variant.first, target, variant.second));
            }
        }
    }
    // More answers are kept than there are targets: the variants of one target are kept apart from
    // one another.
    EXPECT_LT(targets.size(), service.cache().keptAnswers()->size());
}

}  // namespace
