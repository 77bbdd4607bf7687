/*
 * Scans the text once and copies nothing until the first ill-formed sequence; from there, whole
 * runs of good bytes are appended between the replacements.
 */
#include "UTF8Sequence.h"

namespace tramlo::parsing {

QByteArray withInvalidUTF8Replaced(const QByteArray& text)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* const end = begin + text.size();
    const unsigned char* run = begin; // start of the bytes not yet copied
    QByteArray out;
    for (const unsigned char* p = begin; p < end;) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t code = 0;
        const int length = readUTF8Sequence(p, end, code);
        if (length > 0) {
            p += length;
            continue;
        }
        if (out.isNull()) {
            out.reserve(text.size() + 16);
        }
        out.append(reinterpret_cast<const char*>(run), p - run).append("\xEF\xBF\xBD");
        // The length is negative here, so this moves forward: for 61 E2 82 62 it is -2, and the
        // next run starts at 62.
        p -= length;
        run = p;
    }
    if (out.isNull()) {
        return text;
    }
    out.append(reinterpret_cast<const char*>(run), end - run);
    return out;
}

} // namespace tramlo::parsing
