#pragma once
// A UUID together with the text it was given in.

#include <string>

#include <Poco/UUID.h>

namespace Nubo {
namespace DBData {

/// The database answers with the text and searches with the parsed value.
class UUID {
public:
    UUID() = default;
    /// Throws `Poco::SyntaxException` "Invalid UUID string: <text>" for a
    /// text that is no UUID; the empty text gives the empty UUID.
    explicit UUID(const std::string& text);
    explicit UUID(const Poco::UUID& uuid) { assign(uuid); }

    /// Empty text: the null UUID. Otherwise the parsed value and the text
    /// as given; false and nothing changed when it does not parse.
    bool assign(const std::string& text);
    /// The value and its canonical lower-case text.
    bool assign(const Poco::UUID& uuid);

    operator const std::string&() const { return m_text; }
    const std::string& toString() const { return m_text; }
    operator const Poco::UUID&() const { return m_uuid; }
    const Poco::UUID& get() const { return m_uuid; }
    bool isEmpty() const { return m_uuid.isNull(); }
    void swap(UUID& other);

private:
    Poco::UUID m_uuid;
    std::string m_text;
};

}  // namespace DBData
}  // namespace Nubo
