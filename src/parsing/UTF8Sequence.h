#pragma once

// Reads one UTF-8 sequence the way the Unicode Standard (and every browser's decoder) does: a
// well-formed one gives its code point; an ill-formed one gives its maximal subpart, the bytes
// that one U+FFFD replaces. Knows nothing of documents.

#include <QByteArray>

namespace tramlo::parsing {

// The sequence at p (p < end, *p >= 0x80): its length when well-formed (code is set), else
// minus the length of its maximal subpart, the longest start of a well-formed sequence there
// (1 to 3 bytes). Overlong forms, surrogates and values past U+10FFFF are never well-formed:
// their second byte is outside what their lead byte allows.
inline int readUTF8Sequence(const unsigned char* p, const unsigned char* end, char32_t& code)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char low = 0x80; // the range the second byte must fall in
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // below: overlong
        high = lead == 0xED ? 0x9F : 0xBF; // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;  // below: overlong
        high = lead == 0xF4 ? 0x8F : 0xBF; // above: past U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i >= end || p[i] < low || p[i] > high) {
            return -i;
        }
        code = (code << 6) | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// The text with each maximal subpart of an ill-formed sequence replaced by one U+FFFD; text that
// is well-formed comes back shared, not copied.
QByteArray withInvalidUTF8Replaced(const QByteArray& text);

} // namespace tramlo::parsing
