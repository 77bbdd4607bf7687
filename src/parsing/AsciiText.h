#pragma once

// ASCII-only character tests and case folding for the parser's own text rules (date words,
// tag and entity names); never locale- or Unicode-aware, by design.

#include <QStringView>

namespace tramlo::parsing {

constexpr bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

constexpr bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether `word` is `ascii` (lower case) in any ASCII case.
inline bool equalsIgnoringCase(QStringView word, const char* ascii)
{
    qsizetype i = 0;
    for (; ascii[i] != '\0'; ++i) {
        if (i >= word.size() || asciiLower(word[i].unicode()) != char16_t(ascii[i])) {
            return false;
        }
    }
    return i == word.size();
}

} // namespace tramlo::parsing
