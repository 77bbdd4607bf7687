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
// time where SSE2 is there: a place is looked at only when its first and last bytes match.
qsizetype lastStart(QByteArrayView bytes, qsizetype limit, QByteArrayView needle)
{
    const auto n = needle.size();
    const char* const data = bytes.data();
    const qsizetype end = std::min(limit, bytes.size() - n + 1); // the places a needle fits
    const auto matchesAt = [&](qsizetype i) {
        return std::memcmp(data + i, needle.data(), size_t(n)) == 0;
    };
    qsizetype last = -1;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i final = _mm_set1_epi8(needle[n - 1]);
    for (; end - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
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

// The last control character the repair drops in bytes[0, limit).
qsizetype lastDroppedControl(const unsigned char* bytes, qsizetype limit)
{
    qsizetype last = -1;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; limit - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
        const __m128i space = _mm_or_si128(
            _mm_cmpeq_epi8(v, tab),
            _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(space, low)));
        if (mask != 0) {
            last = i + 31 - __builtin_clz(mask);
        }
    }
#endif
    for (; i < limit; ++i) {
        if (isDroppedControl(bytes[i])) {
            last = i;
        }
    }
    return last;
}

// The last place in bytes[0, limit) where `lead` starts something `dropped` says the repair
// drops; `bytes` goes on past `limit` far enough for it to see.
template <typename Dropped>
qsizetype lastDropped(QByteArrayView bytes, qsizetype limit, char lead, Dropped dropped)
{
    qsizetype last = -1;
    const char* const begin = bytes.data();
    const char* p = begin;
    while (const auto* at =
               static_cast<const char*>(std::memchr(p, lead, size_t(limit - (p - begin))))) {
        if (dropped(bytes.sliced(at - begin))) {
            last = at - begin;
        }
        p = at + 1;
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
    constexpr qsizetype block = 256 * 1024;
    constexpr qsizetype overlap = 64; // past a block's end: the rest of what starts in it
    std::vector<char> buffer(block + overlap);
    for (qint64 end = size; end > 0;) {
        const qint64 start = std::max<qint64>(0, end - block);
        const auto length = static_cast<qsizetype>(std::min(size, end + overlap) - start);
        if (reader.readAt(start, buffer.data(), length) != length) {
            return -2;
        }
        const QByteArrayView bytes(buffer.data(), length);
        const auto limit = static_cast<qsizetype>(end - start);
        qsizetype last = lastStart(bytes, limit, text);
        last = std::max(
            last, lastDroppedControl(reinterpret_cast<const unsigned char*>(bytes.data()), limit));
        last = std::max(last, lastDropped(bytes, limit, '\xEF', [](QByteArrayView at) {
                            return at.size() >= 3 && at[1] == '\xBF' &&
                                   (at[2] == '\xBE' || at[2] == '\xBF');
                        }));
        // At a '#' (rarer than '&'): the reference from the '&' before it.
        const qsizetype hash =
            lastDropped(bytes, std::min(length, limit + 1), '#', [&](QByteArrayView at) {
                const qsizetype i = at.data() - bytes.data();
                return i > 0 && bytes[i - 1] == '&' &&
                       readCharacterReference(bytes.sliced(i - 1)).kind ==
                           CharacterReference::Kind::Forbidden;
            });
        last = std::max(last, hash - 1);
        if (last >= 0) {
            return start + last;
        }
        end = start;
    }
    return -1;
}

} // namespace tramlo::parsing
