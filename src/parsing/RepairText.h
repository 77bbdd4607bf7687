#pragma once

// The byte-level pieces of the repair pass (DocumentRepair.cpp): its output buffer, its scan past
// bytes that need no look, and the decoding of the text it hands to the reader. Internal to
// this layer; knows no document structure.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramlo::parsing {

// A growing output buffer without QByteArray::append's per-call bookkeeping: the repair writes
// many small pieces (one per reference) between long runs.
class RepairOutput
{
public:
    void append(const void* data, qsizetype length)
    {
        if (m_size + length > m_data.size()) {
            m_data.resize(std::max(m_data.size() * 2, m_size + length + 4096));
        }
        std::memcpy(m_data.data() + m_size, data, static_cast<size_t>(length));
        m_size += length;
    }

    void append(const char* text) { append(text, static_cast<qsizetype>(std::strlen(text))); }

    void appendCharacterReference(char32_t value)
    {
        std::array<char, 16> digits{};
        size_t at = digits.size();
        digits[--at] = ';';
        do {
            digits[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        digits[--at] = '#';
        digits[--at] = '&';
        append(digits.data() + at, static_cast<qsizetype>(digits.size() - at));
    }

    void reserve(qsizetype size) { m_data.resize(size); }

    // Room for `length` more bytes, written through the pointer and then counted by grow().
    char* room(qsizetype length)
    {
        if (m_size + length > m_data.size()) {
            m_data.resize(std::max(m_data.size() * 2, m_size + length + 4096));
        }
        return m_data.data() + m_size;
    }

    void grow(qsizetype length) { m_size += length; }

    char* data() { return m_data.data(); }

    const char* data() const { return m_data.constData(); }

    qsizetype size() const { return m_size; }

    void truncate(qsizetype size) { m_size = std::min(size, m_size); }

    QByteArray take()
    {
        m_data.truncate(m_size);
        return std::move(m_data);
    }

private:
    QByteArray m_data;
    qsizetype m_size = 0;
};

// Past the bytes of a text or CDATA run that need no look, sixteen at a time where SSE2 is there:
// stops at `a`, `b`, a byte below 0x20 or one from 0x80 up (white space among them goes on; the
// table has the last word on each byte), or sixteen bytes before the end, which the caller's own
// loop reads.
inline const unsigned char* skipQuietBytes(const unsigned char* p,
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
bool appendDecodedText(const char* p, const char* end, RepairOutput& out);

} // namespace tramlo::parsing
