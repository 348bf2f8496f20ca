#pragma once
// JSON request texts for the log without their credentials.

#include <string>

namespace Nubo {
namespace Net {

/// `text` with the value of every member named "Authorization" (letter case
/// and escapes in the name aside) replaced by "<hidden>" in quotes, the rest
/// as it was. The text need not be valid JSON: any quoted name followed by
/// ':' counts as a member name, and a value cut off by the end of the text
/// is hidden up to that end. Linear in the length of the text.
std::string jsonTextForLog(const std::string& text);

}  // namespace Net
}  // namespace Nubo
