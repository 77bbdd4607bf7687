#include "RepairText.h"

#include "CharacterReferences.h"

#include <QByteArrayView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramlo::parsing {

// Past the bytes of a text or CDATA run that need no look, sixteen at a time where SSE2 is there:
// stops at `a`, `b`, a byte below 0x20 or one from 0x80 up (white space among them goes on; the
// table has the last word on each byte), or sixteen bytes before the end, which the caller's own
// loop reads.
const unsigned char* skipQuietBytes(const unsigned char* p,
                                    const unsigned char* end,
                                    char a,
                                    char b,
                                    const std::array<bool, 256>& table)
{
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed, a byte from 0x80 up is below 0x20 too.
        const __m128i marked =
            _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)));
        const int mask = _mm_movemask_epi8(marked);
        if (mask == 0) {
            p += 16;
            continue;
        }
        p += __builtin_ctz(static_cast<unsigned>(mask));
        if (table[*p]) {
            return p;
        }
        ++p; // a tab, line feed or carriage return
    }
#else
    Q_UNUSED(end);
    Q_UNUSED(a);
    Q_UNUSED(b);
    Q_UNUSED(table);
#endif
    return p;
}

// The text of a run of character data as libxml2 delivers it, from its repaired form (valid
// UTF-8, references only to XML characters, by number or by XML's five names): references
// decoded, "\r\n" and a lone "\r" read as "\n". False, with `out` as it was, for a run libxml2
// would report ("]]>" in text) or a reference this reading does not know.
bool appendDecodedText(const char* p, const char* end, RepairOutput& out)
{
    const qsizetype was = out.size();
    const char* run = p;
    while (p != end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time to the next byte that needs a look.
        const __m128i ampersand = _mm_set1_epi8('&');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        const __m128i bracket = _mm_set1_epi8(']');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand),
                                                _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn),
                                                             _mm_cmpeq_epi8(bytes, bracket)));
            const int mask = _mm_movemask_epi8(marked);
            if (mask != 0) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
        if (p == end) {
            break;
        }
#endif
        const char c = *p;
        if (c != '&' && c != '\r' && c != ']') {
            ++p;
            continue;
        }
        out.append(run, p - run);
        if (c == '\r') {
            out.append("\n", 1);
            p += (end - p >= 2 && p[1] == '\n') ? 2 : 1;
        } else if (c == ']') {
            if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
                out.truncate(was);
                return false;
            }
            out.append("]", 1);
            ++p;
        } else if (end - p >= 4 && (p[1] == 'l' || p[1] == 'g') && p[2] == 't' && p[3] == ';') {
            out.append(p[1] == 'l' ? "<" : ">", 1); // escaped HTML is full of these
            p += 4;
        } else if (end - p >= 5 && p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            out.append("&", 1);
            p += 5;
        } else {
            const CharacterReference reference =
                readCharacterReference(QByteArrayView(p, static_cast<qsizetype>(end - p)));
            if (reference.kind != CharacterReference::Kind::Character || reference.second != 0 ||
                reference.isUpperHex) {
                out.truncate(was);
                return false;
            }
            out.appendUTF8(reference.first);
            p += reference.length;
        }
        run = p;
    }
    out.append(run, p - run);
    return true;
}

} // namespace tramlo::parsing
