#include "RepairText.h"

#include "CharacterReferences.h"

#include <QByteArrayView>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramlo::parsing {

namespace {

char* appendUTF8(char32_t c, char* out)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// The text of a run of character data as libxml2 delivers it, from its repaired form (valid
// UTF-8, references only to XML characters, by number or by XML's five names): references
// decoded, "\r\n" and a lone "\r" read as "\n". False, with `out` as it was, for a run libxml2
// would report ("]]>" in text) or a reference this reading does not know.
bool appendDecodedText(const char* p, const char* end, RepairOutput& out)
{
    // The text never grows: each reference is longer than the UTF-8 it stands for ("&#N;" at
    // least four bytes for one, "&#65536;" eight for four), and a line end only shrinks. Sixteen
    // bytes more let a block be stored before it is known how much of it counts.
    char* const start = out.room(end - p + 16);
    char* w = start;
    while (p != end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time to the next byte that needs a look, copied on the way.
        const __m128i ampersand = _mm_set1_epi8('&');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        const __m128i bracket = _mm_set1_epi8(']');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
            const __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand),
                                                _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn),
                                                             _mm_cmpeq_epi8(bytes, bracket)));
            const int mask = _mm_movemask_epi8(marked);
            if (mask != 0) {
                const int plain = __builtin_ctz(static_cast<unsigned>(mask));
                p += plain;
                w += plain;
                break;
            }
            p += 16;
            w += 16;
        }
        if (p == end) {
            break;
        }
#endif
        const char c = *p;
        if (c != '&' && c != '\r' && c != ']') {
            *w++ = c;
            ++p;
            continue;
        }
        if (c == '\r') {
            *w++ = '\n';
            p += (end - p >= 2 && p[1] == '\n') ? 2 : 1;
        } else if (c == ']') {
            if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
                return false;
            }
            *w++ = ']';
            ++p;
        } else if (end - p >= 4 && (p[1] == 'l' || p[1] == 'g') && p[2] == 't' && p[3] == ';') {
            *w++ = p[1] == 'l' ? '<' : '>'; // escaped HTML is full of these
            p += 4;
        } else if (end - p >= 5 && p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            *w++ = '&';
            p += 5;
        } else {
            const CharacterReference reference =
                readCharacterReference(QByteArrayView(p, static_cast<qsizetype>(end - p)));
            if (reference.kind != CharacterReference::Kind::Character || reference.second != 0 ||
                reference.isUpperHex) {
                return false;
            }
            w = appendUTF8(reference.first, w);
            p += reference.length;
        }
    }
    out.grow(w - start);
    return true;
}

} // namespace tramlo::parsing
