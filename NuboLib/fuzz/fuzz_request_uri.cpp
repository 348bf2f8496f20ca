// Fuzz target: a request target (path and query) parsed into a URL path and
// criteria, then applied to a small result list. Poco's URI exceptions are
// the only expected failures.
#include <cstddef>
#include <cstdint>
#include <string>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"

namespace {
const Poco::JSON::Array& sample() {
    static const Poco::JSON::Array::Ptr array = Poco::JSON::Parser()
                                                    .parse(R"([{"id":"a","name":"n","n":3,"v":null,"t":[1,"x"]},)"
                                                           R"({"id":"b","o":{"id":"c","k":{"id":"d"}},"n":1.5},)"
                                                           R"({"id":"e","n":"text","t":[{"id":"f","z":true}]}])")
                                                    .extract<Poco::JSON::Array::Ptr>();
    return *array;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Nubo::Command::RequestBase request(text);
        Poco::JSON::Array output;
        Poco::JSON::Object::Ptr paging;
        Nubo::Command::QueryFilterJSON::filterJSONArrayByQuery(sample(), request, output, paging);
        Poco::JSON::Object single;
        Nubo::Command::QueryFilterJSON::filterJSONObjectByQuery(*sample().getObject(1), request, single);
    } catch (const Poco::SyntaxException&) {
        // A target that is no URI.
    }
    return 0;
}
