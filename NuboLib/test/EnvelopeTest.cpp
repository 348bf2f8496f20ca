/*
 * Tests ResponseObject, the JSON envelope holding status, code, message, data, paging and
 * timestamp, together with HttpResponse, which carries either such JSON or plain text alongside an
 * HTTP status. text() serialises an envelope so expectations can compare exact JSON strings. The
 * cases cover status and error forms, how data is stored and unwrapped, copying and paging, the
 * default message for each status, and the factory and content accessors of HttpResponse.
 */
#include <sstream>
#include <string>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "JsonText.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/ResponseObject.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseArray;
using nubo_test::parseObject;
using nubo_test::textOf;
using Status = Poco::Net::HTTPResponse::HTTPStatus;

// Serialises through the envelope's operator<<.
std::string text(const ResponseObject& envelope) {
    std::ostringstream out;
    out << envelope;
    return out.str();
}

// A default envelope holds only status "ok", and code plus message produce an error. An empty
// status maps to STATUS_NONE and drops the field, which gives {}. A status field that is not a
// string makes getStatus throw BadCastException.
TEST(Envelope, StatusAndErrorForms) {
    EXPECT_EQ(text(ResponseObject()), R"({"status":"ok"})");
    EXPECT_EQ(text(ResponseObject(404, "x")), R"({"code":404,"message":"x","status":"error"})");
    ResponseObject none;
    none.setStatus("");
    EXPECT_EQ(none.getStatus(), StatusObject::STATUS_NONE);
    EXPECT_EQ(text(none), "{}");
    ResponseObject wrong;
    wrong.setCustomField(StatusObject::FIELD_STATUS, 5);
    EXPECT_THROW(wrong.getStatus(), Poco::BadCastException);
}

// Storing an array adds a timestamp, and data can then be read back only as the type it was stored
// as.
TEST(Envelope, DataIsSharedAndUnwrapped) {
    ResponseObject envelope(parseArray("[1]"));
    EXPECT_TRUE(envelope.hasData());
    EXPECT_TRUE(envelope.getObject()->has(ResponseObject::FIELD_TIMESTAMP));
    EXPECT_FALSE(envelope.getDataAsJsonArray().isNull());
    EXPECT_TRUE(envelope.getDataAsJsonObject().isNull());

    ResponseObject unwrapped;
    // An object that already has data and status is unwrapped, so the inner array becomes the
    // data.
    unwrapped.setData(parseObject(R"({"data":[1],"status":"ok"})"));
    EXPECT_EQ(textOf(*unwrapped.getDataAsJsonArray()), "[1]");
    ResponseObject plain;
    // An object without those fields is kept by pointer, so "b", added after setData, shows up in
    // the envelope.
    Poco::JSON::Object::Ptr data = parseObject(R"({"a":1})");
    plain.setData(data);
    data->set("b", 2);
    EXPECT_EQ(textOf(*plain.getDataAsJsonObject()), R"({"a":1,"b":2})");

    // Clearing the data with a null array keeps the existing timestamp of 120.
    plain.getObject()->set(ResponseObject::FIELD_TIMESTAMP, 120);
    plain.setData(Poco::SharedPtr<Poco::JSON::Array>());
    EXPECT_EQ(plain.getObject()->getValue<int>(ResponseObject::FIELD_TIMESTAMP), 120);
}

// copyObject takes over the source's timestamp when it has one, adds a timestamp when the source
// (here an error) has none, and throws on a null source.
TEST(Envelope, CopiesAndPaging) {
    ResponseObject source(parseArray("[1]"));
    source.getObject()->set(ResponseObject::FIELD_TIMESTAMP, 120);
    ResponseObject kept;
    kept.copyObject(&source);
    EXPECT_EQ(kept.getObject()->getValue<int>(ResponseObject::FIELD_TIMESTAMP), 120);

    ResponseObject error(400, "bad");
    ResponseObject stamped;
    stamped.copyObject(&error);
    EXPECT_TRUE(stamped.getObject()->has(ResponseObject::FIELD_TIMESTAMP));
    EXPECT_THROW(stamped.copyObject(static_cast<const ResponseObject*>(nullptr)), Poco::NullPointerException);

    // A copy gets its own envelope object but shares the data array pointer with the source.
    ResponseObject copy(source);
    EXPECT_NE(copy.getObject().get(), source.getObject().get());
    EXPECT_EQ(copy.getDataAsJsonArray().get(), source.getDataAsJsonArray().get());

    // Without paging the string is empty and the pointer is null. Self-assignment must leave the
    // data in place.
    EXPECT_EQ(copy.getPagingString(), "");
    EXPECT_TRUE(copy.getPaging().isNull());
    copy.setPaging(parseObject(R"({"total":3})"));
    EXPECT_EQ(copy.getPagingString(), R"({"total":3})");
    copy = copy;
    EXPECT_TRUE(copy.hasData());
}

// 202 maps to "ok" just as 200 does, and 409 shares the text of 410.
TEST(Envelope, DefaultMessages) {
    struct Case {
        Status status;
        std::string text;
    };
    for (const Case& c : {Case{Poco::Net::HTTPResponse::HTTP_OK, "ok"}, Case{Poco::Net::HTTPResponse::HTTP_ACCEPTED, "ok"},
                          Case{Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "invalid request"},
                          Case{Poco::Net::HTTPResponse::HTTP_FORBIDDEN, "access forbidden"},
                          Case{Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "element not found"},
                          Case{Poco::Net::HTTPResponse::HTTP_GONE, "element has gone"},
                          Case{Poco::Net::HTTPResponse::HTTP_CONFLICT, "element has gone"},
                          Case{Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "internal processing error"},
                          Case{Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED, "operation not available"},
                          Case{Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "service unavailable"},
                          Case{Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "method not allowed"}}) {
        EXPECT_EQ(Nubo::getDefaultMessage(c.status), c.text) << c.status;
    }
}

// An empty message takes the status's default text. The three-argument form puts its own code, 7,
// into the body whatever the HTTP status is. Status-ok answers share one JSON object across
// statuses.
TEST(HttpResponseBody, ErrorsOkAndBodies) {
    HttpResponse error = HttpResponse::createError(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "");
    EXPECT_EQ(error.getStatus(), Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
    EXPECT_EQ(textOf(*error.getJson()), R"({"code":404,"message":"element not found","status":"error"})");
    HttpResponse conflict = HttpResponse::createError(Poco::Net::HTTPResponse::HTTP_CONFLICT, 7, "m");
    EXPECT_EQ(textOf(*conflict.getJson()), R"({"code":7,"message":"m","status":"error"})");

    HttpResponse ok = HttpResponse::createStatusOk(Poco::Net::HTTPResponse::HTTP_CREATED);
    EXPECT_EQ(ok.getStatus(), Poco::Net::HTTPResponse::HTTP_CREATED);
    EXPECT_EQ(textOf(*ok.getJson()), R"({"status":"ok"})");
    EXPECT_EQ(ok.getJson().get(), HttpResponse::createStatusOk(Poco::Net::HTTPResponse::HTTP_OK).getJson().get());

    HttpResponse response;
    EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
    // Only some 2xx statuses count as success: 203 and 204 do not.
    EXPECT_FALSE(HttpResponse::isSuccess(Poco::Net::HTTPResponse::HTTP_NONAUTHORITATIVE));
    EXPECT_FALSE(HttpResponse::isSuccess(Poco::Net::HTTPResponse::HTTP_NO_CONTENT));
    // Reading text or JSON before any content is set throws InvalidAccessException.
    EXPECT_THROW(response.getText(), Poco::InvalidAccessException);
    EXPECT_THROW(response.getJson(), Poco::InvalidAccessException);
    response.setDataFromObject(ResponseObject());
    EXPECT_EQ(response.getContentType(), HttpResponse::CONTENT_TYPE_JSON);
    response.setDataFromText("t", "text/plain");
    EXPECT_FALSE(response.hasJsonContent());
    EXPECT_EQ(response.getText(), "t");
    response.setStatus(Poco::Net::HTTPResponse::HTTP_ACCEPTED);
    // clearData removes the content but keeps the status that was set.
    response.clearData();
    EXPECT_FALSE(response.hasContent());
    EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_ACCEPTED);
    EXPECT_THROW(response.setDataFromObject(static_cast<const ResponseObject*>(nullptr)), Poco::NullPointerException);

    // An array with paging is wrapped into a full envelope holding paging, timestamp and status
    // "ok".
    response.setDataFromArray(parseArray("[1]"), parseObject(R"({"total":1})"));
    const Poco::JSON::Object::Ptr body = response.getJson();
    EXPECT_TRUE(body->has("paging"));
    EXPECT_TRUE(body->has("timestamp"));
    EXPECT_EQ(body->getValue<std::string>("status"), "ok");
}

}  // namespace
