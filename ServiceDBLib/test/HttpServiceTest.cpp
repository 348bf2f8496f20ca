// The service database over real HTTP: reads, writes and the worker hand-over.

#include <chrono>
#include <future>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <Poco/DeflatingStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>

#include "TestService.h"
#include "ac/com/runtime/testing_sync.h"

using servicedb_testing::Reply;
using servicedb_testing::TestService;
using namespace Nubo::Mapping::OperationResult;

namespace {

// A well-formed id that no stored object has, used for the not-found cases.
const std::string UNKNOWN_UUID = "0f0e0d0c-0b0a-4909-8807-060504030201";

// Counts the objects in the reply's "data" array. Without JSON or such an array it returns the
// largest size_t, the same value as npos, so a case that expects a count then fails visibly.
std::size_t dataSize(const Reply& reply) {
    Poco::JSON::Object::Ptr json = reply.json();
    if (json.isNull() || json->getArray("data").isNull()) return static_cast<std::size_t>(-1);
    return json->getArray("data")->size();
}

// An absent message reads as the empty text and an absent code as 0, the same values a ReadCase
// uses for "not checked".
std::string message(const Reply& reply) {
    Poco::JSON::Object::Ptr json = reply.json();
    return json.isNull() || !json->has("message") ? std::string() : json->getValue<std::string>("message");
}

int code(const Reply& reply) {
    Poco::JSON::Object::Ptr json = reply.json();
    return json.isNull() || !json->has("code") ? 0 : json->getValue<int>("code");
}

struct ReadCase {
    std::string target;
    int status;
    std::size_t count;  ///< objects in "data"; npos: not checked
    std::string message;
    int code;
};

// Each test gets a fresh TestService, so the writes of one test never reach another.
class HttpServiceTest : public ::testing::Test {
protected:
    TestService service;
};

TEST_F(HttpServiceTest, ReadsAnswerEveryUrlLevelAndQuery) {
    const std::size_t any = std::string::npos;
    const std::string element = "/Alpha/items/" + service.first;
    // items holds four objects. A comma list in a query means any of its values, and %25 decodes
    // to the % wildcard of text and $q searches. An unknown query attribute matches nothing
    // instead of failing. A negative offset is a bad request and an offset past the end is not
    // found, while resources the service closes answer 403 before paging applies.
    const std::vector<ReadCase> cases{
        {"/", 200, 1, "", 0},  // only the service of this port
        {"/Alpha/", 200, 3, "", 0},
        {"/Alpha/items/", 200, 4, "", 0},
        {"/Alpha/items/?count=2", 200, 1, "", 0},
        {"/Alpha/items/?count=1,3", 200, 2, "", 0},
        {"/Alpha/items/?text=alpha%25", 200, 2, "", 0},
        {"/Alpha/items/?text=alpha%25&count=3", 200, 1, "", 0},
        {"/Alpha/items/?$q=beta%25", 200, 1, "", 0},
        // Client text is literal: no pattern syntax, no pattern errors.
        {"/Alpha/items/?text=alpha%20(3)", 200, 1, "", 0},
        {"/Alpha/items/?text=(", 200, 0, "", 0},
        {"/Alpha/items/?$q=.*", 200, 0, "", 0},
        {"/Alpha/items/?text=a|b", 200, 0, "", 0},
        {"/Alpha/items/?nosuch=1", 200, 0, "", 0},
        {"/Alpha/items/?$limit=1", 200, 1, "", 0},
        {"/Alpha/items/?$offset=-5&$limit=1", 400, any, "offset is invalid with bad request", 400},
        {"/Alpha/items/?$offset=10&$limit=1", 404, any, "the given offset could not find any element", 404},
        {"/Alpha/items/?$sortby=count&$fields=count", 200, 4, "", 0},
        {"/Alpha/items/?$expand=100", 200, 4, "", 0},
        {"/Alpha/strict/", 200, 1, "", 0},
        {"/Alpha/closed/", 403, any, "access forbidden", 403},
        {"/Alpha/nothing/", 404, any, "", 404},
        {"/Alpha/closed/?$offset=3&$limit=1", 403, any, "", 403},
        {element, 200, 1, "", 0},
        {element + "?$expand=1", 200, 1, "", 0},
        {element + "?$sortby=count", 400, any, "Sortby is not applicable on Element", 400},
        {element + "?$q=x", 400, any, "Search is not applicable on Element", 400},
        {"/Alpha/items/" + UNKNOWN_UUID, 404, any, "element not found", 404},
        {"/Alpha/strict/" + service.first, 404, any, "", 404},  // an object of another resource
        {"/Alpha?$q=x", 400, any, "Search is not applicable on Service", 400},
        {"/Beta/", 404, any, "", 404},  // served on the other port
        {"/Beta/things/" + service.betaOne, 404, any, "", 404},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = service.alpha("GET", c.target);
        EXPECT_EQ(c.status, reply.status) << reply.body;
        // Only the fields a case sets are compared: npos, the empty message and code 0 each skip
        // their check.
        if (c.count != any) {
            EXPECT_EQ(c.count, dataSize(reply));
        }
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, message(reply));
        }
        if (c.code != 0) {
            EXPECT_EQ(c.code, code(reply));
        }
    }
}

TEST_F(HttpServiceTest, WildcardSearchesCostNoMoreThanAScan) {
    // Many wildcards against a long text that holds the last letter but does
    // not end with it: a backtracking matcher gives up (or runs for ages).
    const std::string letters(60, 'a');
    // Only the second text ends in c, so exactly one object must match. The first, ending in d,
    // makes a backtracking matcher try every placement of the twelve a wildcards before it gives
    // up.
    service.insert("Alpha", "items", "{\"text\":\"" + letters + "cd\"}");
    const std::string ending = service.insert("Alpha", "items", "{\"text\":\"" + letters + "ac\"}");
    std::string pattern;
    // %25 is the URL escape of %, so the decoded pattern is twelve "%a" followed by "%c".
    for (int i = 0; i < 12; ++i) pattern += "%25a";
    pattern += "%25c";
    for (const char* key : {"text", "$q"}) {
        SCOPED_TRACE(key);
        const auto start = std::chrono::steady_clock::now();
        const Reply reply = service.alpha("GET", std::string("/Alpha/items/?") + key + "=" + pattern);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(200, reply.status) << reply.body;
        ASSERT_EQ(1u, dataSize(reply));
        EXPECT_EQ(ending, reply.json()->getArray("data")->getObject(0)->getValue<std::string>("id"));
        // A scan of 62 characters takes far less than two seconds, so a longer run means the
        // matching blew up.
        EXPECT_LT(elapsed, std::chrono::seconds(2));
    }
}

TEST_F(HttpServiceTest, DescriptionsKeywordsAndTheOtherPort) {
    // The service level answers with its description and an empty data array.
    Reply reply = service.alpha("GET", "/Alpha");
    ASSERT_EQ(200, reply.status);
    Poco::JSON::Object::Ptr json = reply.json();
    ASSERT_FALSE(json.isNull());
    EXPECT_EQ("Alpha", json->getObject("service")->getValue<std::string>("name"));
    EXPECT_EQ(0u, json->getArray("data")->size());

    reply = service.alpha("GET", "/Alpha/");
    // The first resource listed is closed, the one that answers 403 on its own.
    EXPECT_EQ("/Alpha/closed/", reply.json()->getArray("data")->getObject(0)->getValue<std::string>("uri"));

    reply = service.alpha("GET", "/Alpha/spec");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("{\"spec\":\"Alpha\"}", reply.body);
    EXPECT_EQ("application/json; charset=utf-8", reply.contentType);
    // Keywords in the path answer fixed texts: spec returns a JSON document and id a 36-character
    // plain-text body.
    reply = service.alpha("GET", "/Alpha/items/id");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("text/plain", reply.contentType);
    EXPECT_EQ(36u, reply.body.size());

    // The second port serves only Beta, which is listed from its root.
    reply = service.call("GET", service.betaPort(), "/");
    ASSERT_EQ(200, reply.status);
    EXPECT_EQ("Beta", reply.json()->getArray("data")->getObject(0)->getValue<std::string>("name"));
    EXPECT_EQ(1u, dataSize(service.call("GET", service.betaPort(), "/Beta/things/")));
}

TEST_F(HttpServiceTest, ReferencesAreExpandedToTheLevelAskedAndCyclesOnce) {
    const Reply plain = service.alpha("GET", "/Alpha/items/" + service.first);
    ASSERT_EQ(200, plain.status);
    // The element's ref attribute is an object that holds the id of second.
    Poco::JSON::Object::Ptr object = plain.json()->getArray("data")->getObject(0);
    Poco::JSON::Object::Ptr ref = object->getObject("ref");
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(service.second, ref->getValue<std::string>("id"));
    EXPECT_FALSE(ref->has("text"));  // level 0: default attributes only

    const Reply deep = service.alpha("GET", "/Alpha/items/" + service.first + "?$expand=3");
    ASSERT_EQ(200, deep.status);
    ref = deep.json()->getArray("data")->getObject(0)->getObject("ref");
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ("beta two", ref->getValue<std::string>("text"));
    // second refers back to first, which is being expanded: shown once, by
    // its default attributes.
    Poco::JSON::Object::Ptr back = ref->getObject("ref");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(service.first, back->getValue<std::string>("id"));
    EXPECT_FALSE(back->has("text"));

    // The list attribute of references on third comes back as a two-element array.
    const Reply list = service.alpha("GET", "/Alpha/items/" + service.third);
    EXPECT_EQ(2u, list.json()->getArray("data")->getObject(0)->getArray("refs")->size());
}

TEST_F(HttpServiceTest, HeadEntityTagsAndProtocolAnswers) {
    const Reply get = service.alpha("GET", "/Alpha/items/");
    const Reply head = service.alpha("HEAD", "/Alpha/items/");
    EXPECT_EQ(200, head.status);
    EXPECT_TRUE(head.body.empty());
    // HEAD gives the length GET would send, but no body.
    EXPECT_EQ(static_cast<long>(get.body.size()), head.contentLength);
    // A failure answer to HEAD has no body either.
    const Reply missing = service.alpha("HEAD", "/Alpha/nothing/");
    EXPECT_EQ(404, missing.status);
    EXPECT_TRUE(missing.body.empty());

    ASSERT_FALSE(get.etag.empty());
    // Sending back the entity tag of an unchanged list answers 304 with no body.
    const Reply cached = service.alpha("GET", "/Alpha/items/", "", {{"If-None-Match", get.etag}});
    EXPECT_EQ(304, cached.status);
    EXPECT_TRUE(cached.body.empty());

    // If-None-Match "*" on a write fails its precondition before any handler call.
    const Reply precondition = service.alpha("POST", "/Alpha/items/", "{\"text\":\"x\"}", {{"If-None-Match", "*"}});
    EXPECT_EQ(412, precondition.status);
    EXPECT_TRUE(precondition.body.empty());
    EXPECT_TRUE(service.handler.calls().empty());

    const Reply put = service.alpha("PUT", "/Alpha/items/", "{}");
    EXPECT_EQ(405, put.status);
    EXPECT_EQ("method not allowed", message(put));

    // A cross-origin preflight is answered without reaching the handler.
    const Reply options = service.alpha("OPTIONS", "/Alpha/items/", "",
                                        {{"Origin", "http://example.org"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_LT(options.status, 300);
    EXPECT_TRUE(service.handler.calls().empty());

    // %zz is no valid escape, so the URI is refused before routing.
    const Reply badUri = service.alpha("GET", "/Alpha/%zz/");
    EXPECT_EQ(400, badUri.status);
    EXPECT_EQ("wrong URI syntax", message(badUri));
}

TEST_F(HttpServiceTest, CreationAnswersWhatTheHandlerReports) {
    // For each handler result: the expected HTTP status and whether the created object stays
    // stored.
    struct Case {
        Enum handler;
        int status;
        bool kept;
    };
    // A creation the handler reports as created is a success.
    const std::vector<Case> cases{{ObjectUpdated, 201, true},
                                  {ObjectCreated, 201, true},
                                  {ObjectProcessed, 201, true},
                                  {ServiceErrorOnUpdate, 400, false},
                                  {ErrorOnUpdate, 400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.handler));
        // script sets the result the handler gives next for create. clearCalls empties the record
        // so that the single call below belongs to this request.
        service.handler.script("create", {c.handler});
        service.handler.clearCalls();
        const Reply reply = service.alpha("POST", "/Alpha/items/", "{\"text\":\"created\",\"count\":9}");
        EXPECT_EQ(c.status, reply.status) << reply.body;
        ASSERT_EQ(1u, service.handler.calls().size());
        // Each call is recorded as "create <uuid>", so the id the service chose follows the
        // prefix.
        const std::string uuid = service.handler.calls().front().substr(std::string("create ").size());
        EXPECT_EQ(c.kept, !service.stored(uuid).isNull());
        if (c.status == 201) {
            // A success sets Location to the new object's path and stores the posted text.
            EXPECT_EQ("/Alpha/items/" + uuid, reply.location);
            EXPECT_EQ("ok", reply.json()->getValue<std::string>("status"));
            EXPECT_EQ("created", service.stored(uuid)->getValue<std::string>("text"));
        }
    }
}

TEST_F(HttpServiceTest, WritesRefuseBadInputWithClientErrors) {
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        int status;
        std::string message;
    };
    const std::string element = "/Alpha/items/" + service.first;
    // Each row is refused before any handler call. The rows cover bodies that are no JSON object,
    // unknown attributes and wrong types, and writes to keywords, the root, a service, unknown
    // resources or unknown objects. They also cover the required and forbidden attributes of a
    // strict resource, and DELETE with a body, with $fields on a strict resource, without an id or
    // with a query attribute.
    const std::vector<Case> cases{
        {"POST", "/Alpha/items/", "[1,2]", 400, ""},        // JSON, but no object
        {"POST", "/Alpha/items/", "not json", 400, ""},
        {"POST", "/Alpha/items/", "", 400, ""},
        {"POST", "/Alpha/items/", "{\"unknown\":1}", 400, ""},
        {"POST", "/Alpha/items/", "{\"count\":\"many\"}", 400, ""},
        {"POST", "/id", "{\"a\":1}", 400, ""},               // keyword under the root
        {"DELETE", "/id", "", 400, ""},
        {"POST", "/Alpha/items/spec", "{\"a\":1}", 400, ""},
        {"POST", "/", "{\"a\":1}", 403, ""},
        {"POST", "/Alpha", "{\"a\":1}", 403, ""},
        {"DELETE", "/Alpha", "", 403, ""},
        {"POST", "/Alpha/nothing/", "{\"a\":1}", 404, ""},
        {"POST", "/Alpha/items/" + UNKNOWN_UUID, "{\"count\":1}", 403, ""},
        {"POST", "/Alpha/strict/", "{\"label\":\"x\"}", 400, "POST is invalid (missing attribute)"},
        {"POST", "/Alpha/strict/", "{\"code\":\"c\",\"secret\":\"x\"}", 403,
         "POST is not allowed (forbidden attribute)"},
        {"DELETE", element, "{\"a\":1}", 400, ""},  // a body on DELETE
        {"DELETE", element + "?$fields=name", "", 400, ""},
        {"DELETE", "/Alpha/items/", "", 400, "no element id specified"},
        {"DELETE", "/Alpha/items/?text=x", "", 400, "invalid query parameter"},
        {"DELETE", "/Alpha/strict/" + service.strictOne + "?$fields=code", "", 403, ""},
        {"POST", "/Alpha/items/", "{\"text\":\"v\"}", 200, "Requested version not implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
        std::vector<std::pair<std::string, std::string>> headers;
        // Only the version row sends an Accept header naming another version.
        if (c.message == "Requested version not implemented") {
            headers.emplace_back("Accept", "application/vnd.nubo.v2.0.0+json");
        }
        const Reply reply = service.alpha(c.method, c.target, c.body, headers);
        EXPECT_EQ(c.status, reply.status) << reply.body;
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, message(reply));
        }
    }
    // No row reached the handler, and items still holds its four objects.
    EXPECT_TRUE(service.handler.calls().empty());
    EXPECT_EQ(4u, dataSize(service.alpha("GET", "/Alpha/items/")));  // nothing was created
}

TEST_F(HttpServiceTest, UpdatesGoToTheHandlerAndBatchesAnswerTheirWorstItem) {
    const std::string element = "/Alpha/items/" + service.first;
    service.handler.script("update", {ObjectUpdated});
    // The handler gets one call naming the object and the changed attribute.
    EXPECT_EQ(200, service.alpha("POST", element, "{\"count\":5}").status);
    EXPECT_EQ((std::vector<std::string>{"update " + service.first + " count"}), service.handler.calls());
    // The application changes the stored object later, not the request.
    EXPECT_EQ(1, service.stored(service.first)->getValue<int>("count"));

    service.handler.script("update", {ObjectProcessed});
    // A handler result of processed answers 202, and an error answers 400.
    EXPECT_EQ(202, service.alpha("POST", element, "{\"count\":6}").status);
    service.handler.script("update", {ErrorOnUpdate});
    EXPECT_EQ(400, service.alpha("POST", element, "{\"count\":6}").status);

    // A selection of two (flag=true: first and third).
    struct Case {
        std::deque<Enum> results;
        int status;
        std::size_t calls;  ///< including the reverts
    };
    // The worst item decides the answer. One processed item makes 202, and unchanged beside
    // updated stays 200. An error makes 400 and brings two more calls, the reverts.
    const std::vector<Case> cases{{{ObjectProcessed, ObjectUpdated}, 202, 2},
                                  {{ObjectUpdated, ObjectProcessed}, 202, 2},
                                  {{ObjectUpdated, ObjectUnchanged}, 200, 2},
                                  {{ObjectUpdated, ErrorOnUpdate}, 400, 4}};
    for (const Case& c : cases) {
        service.handler.script("update", c.results);
        service.handler.clearCalls();
        const Reply reply = service.alpha("POST", "/Alpha/items/?flag=true", "{\"count\":8}");
        EXPECT_EQ(c.status, reply.status) << reply.body;
        EXPECT_EQ(c.calls, service.handler.calls().size());
    }
}

TEST_F(HttpServiceTest, DeletionsOfObjectsAttributesAndBatches) {
    // Deleting with $fields removes only the named attribute from the stored object.
    service.handler.script("deleteAttributes", {ObjectUpdated});
    EXPECT_EQ(200, service.alpha("DELETE", "/Alpha/items/" + service.first + "?$fields=text").status);
    EXPECT_FALSE(service.stored(service.first)->has("text"));

    // Three scripted results serve the three deletes below, in order.
    service.handler.script("delete", {ObjectProcessed, ErrorOnUpdate, ObjectUpdated});
    EXPECT_EQ(202, service.alpha("DELETE", "/Alpha/items/" + service.first).status);
    EXPECT_EQ(400, service.alpha("DELETE", "/Alpha/items/" + service.first).status);
    // Neither the processed delete nor the failed one removed the object; only the updated result
    // does.
    EXPECT_FALSE(service.stored(service.first).isNull());
    EXPECT_EQ(200, service.alpha("DELETE", "/Alpha/items/" + service.first).status);
    EXPECT_TRUE(service.stored(service.first).isNull());
    // Deleting what is gone is no error.
    EXPECT_EQ(200, service.alpha("DELETE", "/Alpha/items/" + service.first).status);

    // One of two ids is missing: the batch answers the failure.
    const Reply batch = service.alpha("DELETE", "/Alpha/items/?id=" + service.second + "," + UNKNOWN_UUID);
    // The batch fails with 404, yet the object that existed has been deleted.
    EXPECT_EQ(404, batch.status);
    EXPECT_TRUE(service.stored(service.second).isNull());
    // An unknown id in a batch gives 404, while deleting an element that is gone by its path gave
    // 200.
    EXPECT_EQ(404, service.alpha("DELETE", "/Alpha/items/?id=" + UNKNOWN_UUID).status);
    EXPECT_EQ(200, service.alpha("DELETE", "/Alpha/items/?id=" + service.third).status);
}

TEST(HttpServiceWithoutHandlerTest, ClientWritesAnswerAClearError) {
    // false builds the service without a data handler. Reads still work, and each write below
    // answers 500 and logs a message.
    TestService service(false);
    for (const auto& request : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/Alpha/items/"}, {"POST", "/Alpha/items/" + service.first}, {"DELETE", "/Alpha/items/" + service.first}}) {
        SCOPED_TRACE(request.first + " " + request.second);
        const Reply reply = service.alpha(request.first, request.second,
                                          request.first == "POST" ? "{\"count\":1}" : "");
        EXPECT_EQ(500, reply.status);
        EXPECT_EQ("DataHandler is missing", message(reply));
    }
    EXPECT_EQ(200, service.alpha("GET", "/Alpha/items/").status);
    EXPECT_GE(service.capture->count("DataHandler is missing"), 3u);
}

/// 2 MiB of zeros, then `size` bytes that do not compress (a block of
/// noise twice the compressor's window, repeated), compressed.
std::string gzipPastTheBound(std::size_t size) {
    // The generator has a fixed seed, so the noise and the compressed size are the same on every
    // run. Compression level 1 keeps the long run of zeros quick to compress.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random() & 0xff);
    std::ostringstream out;
    Poco::DeflatingOutputStream deflating(out, Poco::DeflatingStreamBuf::STREAM_GZIP, 1);
    deflating << std::string(2 * Nubo::Command::HttpRequest::MAX_BODY_SIZE, '\0');
    // Writes whole 64 KiB noise blocks until at least size bytes have gone in.
    for (std::size_t written = 0; written < size; written += noise.size()) deflating << noise;
    deflating.close();
    return out.str();
}

// One refused upload: its name in traces, its Content-Encoding, whether it is chunked, the body
// and the expected status.
struct RefusedBody {
    std::string name;
    std::string coding;
    bool chunked;
    std::string body;
    int status;
};

// A client that sends its whole body before it reads the answer, as most
// do, gets the refusal, however much of the body the service never wanted.
// The bodies are larger than the connection's buffers take up.
TEST(HttpServiceBodyTest, RefusedBodiesAreAnsweredToTheSendingClient) {
    TestService service;
    // Four times the bound is far more than the socket buffers hold, so the client can only finish
    // sending if the service reads or drains the rest.
    const std::size_t large = 4 * Nubo::Command::HttpRequest::MAX_BODY_SIZE;
    const RefusedBody cases[] = {
        {"declared length", "", false, std::string(large, 'x'), 413},
        {"chunked", "", true, std::string(large, 'x'), 413},
        // Inflates past the bound from its first kilobytes on.
        {"gzip", "gzip", true, gzipPastTheBound(large), 413},
        {"unknown coding", "x-unknown", false, std::string(large, 'x'), 415},
    };
    for (const RefusedBody& c : cases) {
        SCOPED_TRACE(c.name);
        // A small send buffer: the client blocks in its sending as soon as
        // the service stops reading.
        Poco::Net::StreamSocket socket(Poco::Net::IPAddress::IPv6);
        socket.setSendBufferSize(64 * 1024);
        socket.connect(Poco::Net::SocketAddress("::1", service.alphaPort()));
        Poco::Net::HTTPClientSession session(socket);
        // Twenty seconds turns a service that never answers into a test failure instead of a hang.
        session.setTimeout(Poco::Timespan(20, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/Alpha/items/",
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        if (!c.coding.empty()) request.set("Content-Encoding", c.coding);
        if (c.chunked) {
            request.setChunkedTransferEncoding(true);
        } else {
            request.setContentLength64(static_cast<Poco::Int64>(c.body.size()));
        }
        // The whole body is written before the answer is read.
        session.sendRequest(request).write(c.body.data(), static_cast<std::streamsize>(c.body.size()));
        Poco::Net::HTTPResponse response;
        try {
            session.receiveResponse(response);
            EXPECT_EQ(c.status, response.getStatus());
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << "no answer: " << e.displayText();
        }
    }
    // No refused body reached the handler.
    EXPECT_TRUE(service.handler.calls().empty());
    // The service goes on serving.
    EXPECT_EQ(200, service.alpha("GET", "/Alpha/items/").status);
}

TEST(HttpServiceWorkerTest, ABlockedHandlerDoesNotStopTheServerThreads) {
    TestService service(true, 300);
    // Closing the gate makes the next handler call block until openGate.
    service.handler.closeGate();
    // The update blocks the worker inside the data handler.
    auto blocked = std::async(std::launch::async, [&service] {
        return service.alpha("POST", "/Alpha/items/" + service.first, "{\"count\":5}");
    });
    ASSERT_TRUE(service.handler.waitUntilBlocked());
    // Another request is still read and answered, within the wait limit.
    const Reply waiting = service.alpha("GET", "/Alpha/items/");
    // The read and the held write both answer 503 while the handler is still blocked.
    EXPECT_EQ(503, waiting.status);
    EXPECT_EQ(503, blocked.get().status);
    service.handler.openGate();
    // The worker goes on once the handler returns; the queued read was given
    // up and never runs.
    const Reply after = service.alpha("GET", "/Alpha/items/");
    EXPECT_EQ(200, after.status);
    // Only the update reached the handler; the read queued behind it was dropped.
    EXPECT_EQ((std::vector<std::string>{"update " + service.first + " count"}), service.handler.calls());
}

// A stop while the worker is held by a request: the server threads that
// wait for it, the one of that request and those of the requests queued
// behind it, are released at once, not at their wait limit; none of them
// answers, and the queued requests never run.
TEST(HttpServiceWorkerTest, AStopReleasesTheServerThreadsWaitingForABusyWorkerAtOnce) {
    TestService service(true, 3000);
    service.handler.closeGate();
    // Runs a request on its own thread and yields its status, or 0 when no answer came at all.
    const auto statusOf = [&service](const std::string& method, unsigned short port, const std::string& target,
                                     const std::string& body) {
        return std::async(std::launch::async, [=, &service] {
            try {
                return service.call(method, port, target, body).status;
            } catch (const Poco::Exception&) {
                return 0;  // no answer
            }
        });
    };
    auto blocked = statusOf("POST", service.alphaPort(), "/Alpha/items/" + service.first, "{\"count\":5}");
    ASSERT_TRUE(service.handler.waitUntilBlocked());
    std::vector<std::future<int>> queued;
    queued.push_back(statusOf("GET", service.alphaPort(), "/Alpha/items/", ""));
    queued.push_back(statusOf("POST", service.alphaPort(), "/Alpha/items/" + service.second, "{\"count\":6}"));
    // A request on the Beta port waits for the same busy worker as the Alpha requests.
    queued.push_back(statusOf("GET", service.betaPort(), "/Beta/things/", ""));
    // Each logs its arrival right before it is handed over.
    ASSERT_TRUE(ac::com::runtime::testing::eventually([&] { return service.capture->count("Request from ") == 4; }));

    // The stop returns well under the 3000 passed to the service.
    EXPECT_LT(service.stopServing().count(), 1000);  // milliseconds
    service.handler.openGate();
    // A new start waits until the stopped worker has ended.
    service.sync().start();
    // The held write gets no answer at all.
    EXPECT_EQ(0, blocked.get());
    for (auto& answer : queued) {
        // Handed over a moment after its record, a request may find the
        // hand-over stopped already: then it is refused with 503.
        const int status = answer.get();
        EXPECT_TRUE(status == 0 || status == 503) << status;
    }
    // Only the held update ran; the queued write never reached the handler.
    EXPECT_EQ((std::vector<std::string>{"update " + service.first + " count"}), service.handler.calls());
}

}  // namespace
