// The outcome of parsing "$fields" texts, odd ones included: the entries,
// their paging parts and the validity. Clients may rely on any of these, so
// the table holds them as they are, quirks and all (a run of leading
// separators repeats an entry, a doubled trailing comma is accepted).
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Nubo/Command/Query/FilterParameter.h"

namespace {

using Nubo::Command::FilterField;
using Nubo::Command::FilterParameter;
using Nubo::Command::Paging;

/// "valid" or "invalid", then each entry as [name] or [name@offset:limit/tType].
std::string outcomeOf(const FilterParameter& filter) {
    // Builds the one-line text the table compares, so any change in validity, names, offsets,
    // limits or getType() shows up as a mismatch.
    std::string out = filter.isValid() ? "valid" : "invalid";
    for (const FilterField& field : filter.getFields()) {
        out += " [" + field.getName();
        const Poco::SharedPtr<Paging> paging = field.getPaging();
        if (!paging.isNull()) {
            const std::string& uuid = paging->getUUIDOffset();
            // A non-empty UUID offset is printed in place of the numeric one. For example, offset
            // 0, limit 5 and getType() 2 print as "@0:5/t2".
            out += "@" + (uuid.empty() ? std::to_string(paging->getNumberOffset()) : uuid);
            out += ":" + std::to_string(paging->getLimit()) + "/t" + std::to_string(paging->getType());
        }
        out += "]";
    }
    return out;
}

struct OutcomeCase {
    std::string text;
    std::string outcome;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a case; only the
// text is shown, in quotes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FieldListParse : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(FieldListParse, KeepsItsOutcome) {
    EXPECT_EQ(outcomeOf(FilterParameter(GetParam().text)), GetParam().outcome) << GetParam().text;
}

// Only the comma splits entries. Spaces, tabs, line breaks, a NUL byte, a lone ")" and non-UTF-8
// bytes all stay in the names. The NUL cases give std::string explicit lengths of 5 and 15, since
// a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    PlainLists, FieldListParse,
    ::testing::Values(OutcomeCase{"", "valid"}, OutcomeCase{"a", "valid [a]"},
                      OutcomeCase{"a,b,c", "valid [a] [b] [c]"}, OutcomeCase{"a,a", "valid [a] [a]"},
                      OutcomeCase{"a)", "valid [a)]"}, OutcomeCase{"a)b,c", "valid [a)b] [c]"},
                      OutcomeCase{"a b", "valid [a b]"}, OutcomeCase{" a , b ", "valid [ a ] [ b ]"},
                      OutcomeCase{"a\tb,\nc\r\n", "valid [a\tb] [\nc\r\n]"},
                      OutcomeCase{std::string("a\0b,c", 5), std::string("valid [a\0b] [c]", 15)},
                      OutcomeCase{"\xc3\xa4,\xff\xfe", "valid [\xc3\xa4] [\xff\xfe]"}));

// Any number of trailing commas is accepted, and an empty or separator-only text is valid with no
// entries. A doubled comma between names makes the list invalid, keeps the next entry and stops
// there, so "a,,b,,c" yields only a and b. A "(" right after a name is invalid.
INSTANTIATE_TEST_SUITE_P(
    Separators, FieldListParse,
    ::testing::Values(OutcomeCase{"a,", "valid [a]"}, OutcomeCase{"a,,", "valid [a]"},
                      OutcomeCase{"a,,,", "valid [a]"}, OutcomeCase{",", "valid"}, OutcomeCase{",,", "valid"},
                      OutcomeCase{"(", "valid"}, OutcomeCase{"((", "valid"}, OutcomeCase{",(", "valid"},
                      OutcomeCase{"a,(", "valid [a]"}, OutcomeCase{"a,(,", "valid [a]"},
                      OutcomeCase{"a,,b", "invalid [a] [b]"}, OutcomeCase{"a,,b,,c", "invalid [a] [b]"},
                      OutcomeCase{"a(", "invalid [a]"}, OutcomeCase{"a(,b", "invalid [a]"}));

// A text that starts with separators: the entry found after them is taken,
// and the parse goes on as many characters after the start as the entry has.
INSTANTIATE_TEST_SUITE_P(
    LeadingSeparators, FieldListParse,
    ::testing::Values(OutcomeCase{",a", "invalid [a]"}, OutcomeCase{",a,b", "invalid [a]"},
                      OutcomeCase{",,a,b", "valid [a] [a] [b]"}, OutcomeCase{",,,,a", "valid [a] [a] [a]"},
                      OutcomeCase{",,,ab,c", "valid [ab] [ab] [c]"}, OutcomeCase{",,(ab,c", "invalid [ab]"},
                      OutcomeCase{"(a", "invalid [a]"}, OutcomeCase{"((ab", "invalid [ab]"},
                      OutcomeCase{"(,ab", "invalid [ab]"}, OutcomeCase{"($offset:0,$limit:5)", "invalid [$offset:0]"},
                      OutcomeCase{",($offset:0,$limit:5)", "invalid [$offset:0]"},
                      OutcomeCase{",a($offset:0,$limit:5)", "invalid [a@0:5/t2]"},
                      OutcomeCase{",,,,,,,,,a($offset:0,$limit:5)", "invalid [a@0:5/t2]"},
                      // lands on the comma inside the paging part
                      OutcomeCase{",,,,,,,,,,a($offset:0,$limit:5)", "valid [a@0:5/t2] [$limit:5)]"},
                      OutcomeCase{",,,,,,,,,,,a($offset:0,$limit:5)", "invalid [a@0:5/t2]"},
                      OutcomeCase{std::string(44, ',') + "a($offset:0,$limit:5)", "valid [a@0:5/t2] [a@0:5/t2] [a@0:5/t2]"},
                      OutcomeCase{",,,,,,,,,,,,,,,,,,,,a($offset:0,$limit:5)x", "invalid [a@0:5/t2]"},
                      OutcomeCase{",,,,,,(a($offset:0,$limit:5),b", "invalid [a@0:5/t2]"},
                      OutcomeCase{",,,,,,,a($offset:1,$limit:2", "invalid [a] [a] [a] [a]"}));

// Limits come back as given except 99999, which comes back as 100. "-" reads as 0 for either
// value, and a UUID offset in either case is kept as text. In the last four cases an entry whose
// paging cannot be built is dropped and the list marked invalid; entries before it stay, and
// entries after it are not read.
INSTANTIATE_TEST_SUITE_P(
    PagingParts, FieldListParse,
    ::testing::Values(
        OutcomeCase{"a($offset:0,$limit:5)", "valid [a@0:5/t2]"},
        OutcomeCase{"a($offset:0,$limit:5),", "valid [a@0:5/t2]"},
        OutcomeCase{"a($offset:0,$limit:5),b", "valid [a@0:5/t2] [b]"},
        OutcomeCase{"a($offset:0,$limit:5),b($offset:2,$limit:3)", "valid [a@0:5/t2] [b@2:3/t2]"},
        OutcomeCase{"a($offset:-1,$limit:-3)", "valid [a@-1:-3/t2]"},
        OutcomeCase{"a($offset:0,$limit:0)", "valid [a@0:0/t0]"},
        OutcomeCase{"a($offset:0,$limit:99999)", "valid [a@0:100/t2]"},
        OutcomeCase{"a($offset:-,$limit:1)", "valid [a@0:1/t2]"},
        OutcomeCase{"a($offset:1,$limit:-)", "valid [a@1:0/t0]"},
        OutcomeCase{"a($offset:6ba7b810-9dad-11d1-80b4-00c04fd430c8,$limit:2)",
                    "valid [a@6ba7b810-9dad-11d1-80b4-00c04fd430c8:2/t1]"},
        OutcomeCase{"a($offset:6BA7B810-9DAD-11D1-80B4-00C04FD430C8,$limit:2)",
                    "valid [a@6BA7B810-9DAD-11D1-80B4-00C04FD430C8:2/t1]"},
        OutcomeCase{"id($offset:0,$limit:1)", "valid [id@0:1/t2]"},
        // paging parts that follow the grammar but build no usable paging
        OutcomeCase{"a($offset:99999999999,$limit:1)", "invalid"}, OutcomeCase{"a($offset:ab,$limit:2)", "invalid"},
        OutcomeCase{"a($offset:ab,$limit:2),b", "invalid"}, OutcomeCase{"b,a($offset:ab,$limit:2)", "invalid [b]"}));

// A paging part that breaks the grammar leaves its entry with no paging. This covers keys out of
// order or in upper case, a space after the comma, an empty or non-decimal value, and a missing or
// doubled "(". Unlike "ab" above, "g" and "0x1" keep the entry. When the part is well formed but
// something other than a comma follows its ")", the entry keeps its paging, the list turns invalid
// and later entries are not read.
INSTANTIATE_TEST_SUITE_P(
    MalformedPagingParts, FieldListParse,
    ::testing::Values(OutcomeCase{"a(b)", "invalid [a]"}, OutcomeCase{"a()", "invalid [a]"},
                      OutcomeCase{"a(b),c", "invalid [a]"}, OutcomeCase{"a($offset:0,$limit:5)b", "invalid [a@0:5/t2]"},
                      OutcomeCase{"a($offset:0,$limit:5)(", "invalid [a@0:5/t2]"},
                      OutcomeCase{"a,b($offset:1,$limit:2)c,d", "invalid [a] [b@1:2/t2]"},
                      OutcomeCase{"a($offset:0,$limit:5)($offset:1,$limit:1)", "invalid [a@0:5/t2]"},
                      OutcomeCase{"a($offset:0x1,$limit:2)", "invalid [a]"},
                      OutcomeCase{"a($offset:g,$limit:2)", "invalid [a]"},
                      OutcomeCase{"a($limit:5,$offset:0)", "invalid [a]"},
                      OutcomeCase{"a($offset:1, $limit:2)", "invalid [a]"},
                      OutcomeCase{"a($offset:1,$limit:2", "invalid [a]"},
                      OutcomeCase{"a($offset:1,$limit:2) ", "invalid [a@1:2/t2]"},
                      OutcomeCase{"a($offset:1,$limit:x)", "invalid [a]"},
                      OutcomeCase{"a($offset:,$limit:1)", "invalid [a]"},
                      OutcomeCase{"a($offset:1,$limit:)", "invalid [a]"},
                      OutcomeCase{"a($OFFSET:1,$limit:2)", "invalid [a]"},
                      OutcomeCase{"a(($offset:1,$limit:2)", "invalid [a]"},
                      OutcomeCase{"a($offset:1,$limit:2))", "invalid [a@1:2/t2]"}));

// Builds "f0,f1,...,f19999" and appends a paged entry p with a trailing comma, so 20001 entries
// are expected.
TEST(FieldListParse, LongListKeepsEveryEntryInOrder) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += (i == 0 ? "f" : ",f") + std::to_string(i);
    text += ",p($offset:-1,$limit:-2),";
    const FilterParameter filter(text);
    ASSERT_TRUE(filter.isValid());
    ASSERT_EQ(filter.getFields().size(), 20001u);
    // Samples indexes 0, 4999, 9998, 14997 and 19996 to check order across the whole list.
    for (int i = 0; i < 20000; i += 4999) EXPECT_EQ(filter.getFields()[i].getName(), "f" + std::to_string(i));
    EXPECT_EQ(filter.getFields().back().getName(), "p");
    // The negative limit of the last entry comes through the long parse unchanged.
    EXPECT_EQ(filter.getFields().back().getPaging()->getLimit(), -2);
}

}  // namespace
