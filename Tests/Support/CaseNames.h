#pragma once
// How a case of a parameterised test is shown: CTest's list and a failure name the case in
// words ("approver ignored when not approving"), never the bytes of its parameter. A table's
// case type gets a PrintTo beside it that calls print() with the case's name.
#include <ostream>
#include <string>
#include <string_view>

namespace CaseNames {

// "ApproverIgnoredWhenNotApproving" → "approver ignored when not approving". A run of capitals
// stays as written ("URWBookman" → "URW bookman"), and so does a number; an underscore parts
// words too.
inline std::string words(std::string_view name)
{
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            out += ' ';
            continue;
        }
        const char before = i > 0 ? name[i - 1] : '\0';
        const char next = i + 1 < name.size() ? name[i + 1] : '\0';
        const bool wordOfLowerCase = lower(next);
        // "AStray", "NotANumber": a capital alone before the next word is a word of one letter.
        const bool oneLetterWord = !upper(before) && upper(next) && i + 2 < name.size() && lower(name[i + 2]);
        if ((upper(c) && (lower(before) || digit(before) || (upper(before) && wordOfLowerCase))) || (digit(c) && lower(before)))
            out += ' ';
        out += upper(c) && (wordOfLowerCase || oneLetterWord) ? char(c - 'A' + 'a') : c;
    }
    return out;
}

inline void print(std::string_view name, std::ostream* os) { *os << '"' << words(name) << '"'; }

// The name generator of a table (the last argument of INSTANTIATE_TEST_SUITE_P): each instance
// is named by its case's `name`, so the full name of the test says which case it is.
inline constexpr auto byName = [](const auto& test) { return std::string(test.param.name); };

} // namespace CaseNames
