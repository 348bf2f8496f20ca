#pragma once
// Recognising, parsing and building Poco JSON values, and small text helpers.

#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Util {

/// Sets `key` of `object` to a new array with one element per value, in
/// order; an empty vector gives an empty array. Nothing for a null object.
template <class T>
void addAsJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<T>& values) {
    if (object == nullptr) return;
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
    for (const T& value : values) array->add(Poco::Dynamic::Var(value));
    object->set(key, array);
}

template <>
void addAsJsonArray<bool>(Poco::JSON::Object* object, const std::string& key, const std::vector<bool>& values);

class JSONTools {
public:
    JSONTools() = delete;

    /// The array a value holds, by value or as `Poco::JSON::Array::Ptr`
    /// (null for an empty pointer); null for anything else. Never throws.
    /// The pointer refers into `value` and lives as long as it does.
    static const Poco::JSON::Array* extractJsonArray(const Poco::Dynamic::Var& value);
    /// True when `value` holds an array in either form; then `out`, when
    /// not null, receives `extractJsonArray(value)`. `out` is untouched
    /// otherwise.
    static bool testJsonArray(const Poco::Dynamic::Var& value, const Poco::JSON::Array** out);
    static const Poco::JSON::Object* extractJsonObject(const Poco::Dynamic::Var& value);
    static bool testJsonObject(const Poco::Dynamic::Var& value, const Poco::JSON::Object** out);

    /// Parses a JSON text as Poco's parser does, except that an integer
    /// outside the 64-bit range (below -2^63, above 2^64 - 1), which that
    /// parser takes as another number for some values, makes the text
    /// invalid (`Poco::JSON::JSONException`). Invalid JSON throws as the
    /// parser does (`Poco::SyntaxException`, `Poco::JSON::JSONException`).
    static Poco::Dynamic::Var parse(const std::string& text);

    /// Parses `text` (`parse`). A JSON object: `out` receives it, true.
    /// Invalid JSON: false, `out` untouched. Valid JSON that is not an object throws
    /// `Poco::BadCastException` (`Poco::InvalidAccessException` when empty).
    static bool parseJSONString(const std::string& text, Poco::SharedPtr<Poco::JSON::Object>& out);

    /// A new object with the string members "id", "name" and "uri".
    static Poco::SharedPtr<Poco::JSON::Object> createNuboObject(const std::string& id, const std::string& name,
                                                                 const std::string& uri);

    static void addJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<int>& values);
    static void addJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<double>& values);
    static void addJsonArray(Poco::JSON::Object* object, const std::string& key,
                             const std::vector<Poco::SharedPtr<Poco::JSON::Object>>& values);
    static void addJsonArray(Poco::JSON::Object* object, const std::string& key,
                             const std::vector<std::string>& values);
    static void addJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<bool>& values);

    /// Makes the value of the first "certificate" member fit on one line:
    /// its line breaks ("\r\n" when the text has any, else "\n") become
    /// "#". The text stays unchanged when there is no such member.
    static void escapeMultilinesInCertJson(std::string& text);
    /// Turns every "#" of the text into "\n".
    static void unescapeMultilinesInCertJson(std::string& text);
};

/// Replaces, in place, each occurrence of `search` that begins between
/// `start` and `end` (inclusive); `end` follows the text as it grows or
/// shrinks, and a replacement is not searched again. An empty `search`
/// leaves the text unchanged.
void replaceStringInString(std::string& text, const std::string& search, const std::string& replacement,
                           unsigned int start, unsigned int end);

}  // namespace Util
}  // namespace Nubo
