#include "DocumentLookAhead.h"

#include "CharacterReferences.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramlo::parsing {

namespace {

// Where the last `needle` (2 bytes or more) in bytes[0, limit) starts, or -1; `bytes` goes on
// past `limit` far enough to hold a needle that starts before it. Forward, sixteen places at a
// time where SSE2 is there: a place is looked at only when its first two and last bytes match
// (in prose, a first and a last byte alone often do).
qsizetype lastStart(QByteArrayView bytes, qsizetype limit, QByteArrayView needle)
{
    const auto n = needle.size();
    const char* const data = bytes.data();
    const qsizetype end = std::min(limit, bytes.size() - n + 1); // the places a needle fits
    const auto matchesAt = [&](qsizetype i) {
        for (qsizetype k = 0; k < n; ++k) {
            if (data[i + k] != needle[k]) {
                return false;
            }
        }
        return true;
    };
    qsizetype last = -1;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i second = _mm_set1_epi8(needle[1]);
    const __m128i final = _mm_set1_epi8(needle[n - 1]);
    for (; end - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)),
                          _mm_cmpeq_epi8(c, final))));
        while (mask != 0) {
            const int at = __builtin_ctz(mask);
            if (matchesAt(i + at)) {
                last = i + at;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i) {
        if (matchesAt(i)) {
            last = i;
        }
    }
    return last;
}

bool isDroppedControl(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The last place in bytes[0, limit) where something starts that the repair drops: a control
// character, U+FFFE or U+FFFF, a reference to a character XML forbids (found at its '#', rarer
// than '&'); `bytes` goes on past `limit` far enough to read each whole.
qsizetype lastDropped(QByteArrayView bytes, qsizetype limit)
{
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto droppedAt = [&](qsizetype i) -> qsizetype { // where it starts before limit, or -1
        const unsigned char c = data[i];
        if (isDroppedControl(c) && i < limit) {
            return i;
        }
        if (c == 0xEF && i < limit && bytes.size() - i >= 3 && data[i + 1] == 0xBF &&
            (data[i + 2] == 0xBE || data[i + 2] == 0xBF)) {
            return i;
        }
        if (c == '#' && i > 0 && data[i - 1] == '&' &&
            readCharacterReference(bytes.sliced(i - 1)).kind ==
                CharacterReference::Kind::Forbidden) {
            return i - 1;
        }
        return -1;
    };
    // A reference's '#' may stand just past the limit, its '&' before it.
    const qsizetype end = std::min(bytes.size(), limit + 1);
    qsizetype last = -1;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lead = _mm_set1_epi8(char(0xEF));
    const __m128i hash = _mm_set1_epi8('#');
    for (; end - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
        const __m128i space = _mm_or_si128(
            _mm_cmpeq_epi8(v, tab),
            _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        const __m128i marked =
            _mm_or_si128(_mm_andnot_si128(space, low),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lead), _mm_cmpeq_epi8(v, hash)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
        while (mask != 0) {
            last = std::max(last, droppedAt(i + __builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i) {
        last = std::max(last, droppedAt(i));
    }
    return last;
}

} // namespace

qint64 lastPossibleOffset(DocumentReader& reader, QByteArrayView text)
{
    const qint64 size = reader.size();
    if (size < 0) {
        return -2;
    }
    constexpr qsizetype block = 64 * 1024; // as small as a piece: it is read again, not held
    constexpr qsizetype overlap = 64;      // past a block's end: the rest of what starts in it
    std::vector<char> buffer(block + overlap);
    for (qint64 end = size; end > 0;) {
        const qint64 start = std::max<qint64>(0, end - block);
        const auto length = static_cast<qsizetype>(std::min(size, end + overlap) - start);
        if (reader.readAt(start, buffer.data(), length) != length) {
            return -2;
        }
        const QByteArrayView bytes(buffer.data(), length);
        const auto limit = static_cast<qsizetype>(end - start);
        const qsizetype last = std::max(lastStart(bytes, limit, text), lastDropped(bytes, limit));
        if (last >= 0) {
            return start + last;
        }
        end = start;
    }
    return -1;
}

} // namespace tramlo::parsing
