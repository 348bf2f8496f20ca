/*
 * Checks the two helpers that prepare HTTP data for log records. writeHeaderFields must mask
 * credential header values, keep the field order and write nothing for an empty collection.
 * bodyForLog must pass bodies up to LOG_BODY_LIMIT through unchanged and cut longer ones, adding
 * the original size.
 */
#include <sstream>
#include <string>

#include <Poco/Net/NameValueCollection.h>
#include <gtest/gtest.h>

#include "Nubo/Net/HttpLogText.h"

namespace {

TEST(HttpLogText, CredentialsAreHiddenAndOrderKept) {
    Poco::Net::NameValueCollection fields;
    fields.add("A", "1");
    fields.add("authorization", "Bearer secret");
    fields.add("Cookie", "session=secret");
    fields.add("Proxy-Authorization", "Basic secret");
    fields.add("B", "2");
    std::ostringstream out;
    Nubo::Net::writeHeaderFields(out, fields);
    // Three different credential fields carry the same word, so this single find shows that none
    // of their values reaches the output.
    EXPECT_EQ(out.str().find("secret"), std::string::npos);
    EXPECT_NE(out.str().find("\"A\"=\"1\", \"authorization\"=\"<hidden>\""), std::string::npos);
    std::ostringstream none;
    Nubo::Net::writeHeaderFields(none, Poco::Net::NameValueCollection());
    EXPECT_EQ(none.str(), "");
}

TEST(HttpLogText, BodiesAreCutToOneKibibyte) {
    EXPECT_EQ(Nubo::Net::bodyForLog("short"), "short");
    const std::string exact(Nubo::Net::LOG_BODY_LIMIT, 'e');
    EXPECT_EQ(Nubo::Net::bodyForLog(exact), exact);
    // A 3000-byte body keeps its first LOG_BODY_LIMIT bytes, followed by "... (3000 bytes)" giving
    // the length before the cut.
    const std::string cut = Nubo::Net::bodyForLog(std::string(3000, 'x'));
    EXPECT_EQ(cut, std::string(Nubo::Net::LOG_BODY_LIMIT, 'x') + "... (3000 bytes)");
}

}  // namespace
