/*
 * Splits a field list text into entries without copying: each entry's name and paging texts are
 * views into the scanned text. `find` skips separators from the asked position and caches the
 * entry found there. It returns the cached entry again while later searches start at or before it.
 */
#include "Command/Query/FieldListScanner.h"

namespace Nubo {
namespace Command {

namespace {
constexpr std::string_view PAGING_OPEN = "($offset:";
constexpr std::string_view PAGING_LIMIT = ",$limit:";

bool isSeparator(char c) { return c == ',' || c == '('; }

bool isOffsetCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
}

bool isLimitCharacter(char c) { return (c >= '0' && c <= '9') || c == '-'; }

/// The end of the run of characters from `start` that `accepts` takes.
template <class Accepts>
std::size_t runEnd(std::string_view text, std::size_t start, Accepts accepts) {
    std::size_t end = start;
    while (end < text.size() && accepts(text[end])) ++end;
    return end;
}
}  // namespace

FieldListScanner::FieldListScanner(std::string_view text) : m_text(text) { skipSeparatorsFrom(0); }

bool FieldListScanner::find(std::size_t from, FieldListEntry& entry) {
    // A search that starts at or before the entry found last meets that
    // entry again, without looking at the text a second time.
    if (from > m_start) skipSeparatorsFrom(from);
    if (m_start == m_text.size()) return false;
    if (!m_entryFound) {
        m_entry = entryAt(m_start);
        m_entryFound = true;
    }
    entry = m_entry;
    return true;
}

void FieldListScanner::skipSeparatorsFrom(std::size_t from) {
    // When only separators remain, m_start becomes the text's size, which `find` reports as no
    // entry left.
    m_start = runEnd(m_text, from, isSeparator);
    m_entryFound = false;
}

FieldListEntry FieldListScanner::entryAt(std::size_t start) const {
    const std::size_t nameEnd = runEnd(m_text, start, [](char c) { return !isSeparator(c); });
    FieldListEntry entry;
    entry.name = m_text.substr(start, nameEnd - start);
    entry.length = entry.name.size();
    // A name that stops at "(" without a whole paging part keeps only the name, and the "(" is
    // left for the caller to meet.
    if (nameEnd < m_text.size() && m_text[nameEnd] == '(') addPagingPart(nameEnd, entry);
    return entry;
}

void FieldListScanner::addPagingPart(std::size_t open, FieldListEntry& entry) const {
    if (m_text.substr(open, PAGING_OPEN.size()) != PAGING_OPEN) return;
    const std::size_t offsetStart = open + PAGING_OPEN.size();
    const std::size_t offsetEnd = runEnd(m_text, offsetStart, isOffsetCharacter);
    if (offsetEnd == offsetStart || m_text.substr(offsetEnd, PAGING_LIMIT.size()) != PAGING_LIMIT) return;
    const std::size_t limitStart = offsetEnd + PAGING_LIMIT.size();
    const std::size_t limitEnd = runEnd(m_text, limitStart, isLimitCharacter);
    // Each failed check returns early and leaves the entry as the bare name; the limit needs at
    // least one character and a closing ")" before the text ends.
    if (limitEnd == limitStart || limitEnd == m_text.size() || m_text[limitEnd] != ')') return;
    entry.offset = m_text.substr(offsetStart, offsetEnd - offsetStart);
    entry.limit = m_text.substr(limitStart, limitEnd - limitStart);
    // The whole paging part is counted: for "a($offset:0,$limit:5)" open is 1 and limitEnd is 20,
    // so length becomes 1 + 20 = 21, the text's full size.
    entry.length += limitEnd + 1 - open;
    entry.paged = true;
}

}  // namespace Command
}  // namespace Nubo
