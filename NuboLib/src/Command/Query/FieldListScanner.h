#pragma once
// Finding the entries of a "$fields" text one after another, each search
// looking at every character at most a few times over the whole parse.

#include <cstddef>
#include <string_view>

namespace Nubo {
namespace Command {

/// One entry of a field list: a name and, when one follows it, the offset
/// and limit texts of its paging part. The views point into the scanned text.
struct FieldListEntry {
    std::string_view name;
    std::string_view offset;
    std::string_view limit;
    /// Characters of the name and its paging part together.
    std::size_t length = 0;
    bool paged = false;
};

/// Searches a field list text for the entry met first from a position on: the
/// first run of characters other than "," and "(", with the paging part
/// "($offset:O,$limit:L)" right behind it when one is there (O one or more of
/// 0-9, A-F, a-f and "-"; L one or more of 0-9 and "-"; no blanks).
///
/// The positions searched from must never decrease. The scanner remembers
/// where the last search found its entry, so a parse costs time linear in the
/// text's length even where searches start again before that entry.
class FieldListScanner {
public:
    /// `text` must outlive the scanner and the entries it gives.
    explicit FieldListScanner(std::string_view text);

    /// The first entry at or after `from`; false when none is left.
    bool find(std::size_t from, FieldListEntry& entry);

private:
    void skipSeparatorsFrom(std::size_t from);
    FieldListEntry entryAt(std::size_t start) const;
    /// Adds the paging part that begins at `open` (a "(") to `entry`, when
    /// the text holds a whole one there.
    void addPagingPart(std::size_t open, FieldListEntry& entry) const;

    std::string_view m_text;
    /// The first character at or after the last search's position that can
    /// begin an entry (the text's size when none is left).
    std::size_t m_start = 0;
    FieldListEntry m_entry;
    bool m_entryFound = false;
};

}  // namespace Command
}  // namespace Nubo
