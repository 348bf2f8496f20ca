#pragma once
// Parsing and writing JSON texts in the request-model tests.

#include <sstream>
#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

namespace nubo_test {

inline Poco::JSON::Object::Ptr parseObject(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

inline Poco::JSON::Array::Ptr parseArray(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Array::Ptr>();
}

/// Any JSON value, scalars included.
inline Poco::Dynamic::Var parseValue(const std::string& text) { return parseArray("[" + text + "]")->get(0); }

template <class J>
std::string textOf(const J& json) {
    std::ostringstream out;
    json.stringify(out, 0);
    return out.str();
}

}  // namespace nubo_test
