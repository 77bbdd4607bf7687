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

// QStringView::compare(lowerASCII, Qt::CaseInsensitive) == 0, without the call for the texts
// that differ in length or are ASCII (nearly all): only a text with other characters, which
// Unicode's case folding may still match (the Kelvin sign is a 'k'), is left to Qt.
inline bool sameIgnoringCase(QStringView text, QStringView lowerASCII)
{
    if (text.size() != lowerASCII.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            return text.compare(lowerASCII, Qt::CaseInsensitive) == 0;
        }
        if (asciiLower(c) != lowerASCII[i].unicode()) {
            return false;
        }
    }
    return true;
}

} // namespace tramlo::parsing
