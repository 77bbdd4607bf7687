#include "HTMLEntities.h"

#include "AsciiText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace tramlo::parsing {

namespace {

struct Row
{
    std::string_view name; // its length counted once, at compile time
    char32_t first;
    char32_t second;
};

constexpr Row table[] = {
#include "HTMLEntityTable.inc"
};

// The longest name in the table, ';' included; a longer run of letters names nothing whole.
constexpr std::size_t longestName = [] {
    std::size_t longest = 0;
    for (const Row& row : table) {
        longest = std::max(longest, row.name.size());
    }
    return longest;
}();

// Where the names of each first byte start in the table: a lookup searches only the names
// that share the first letter (a few dozen instead of all 2,231).
constexpr std::array<std::uint16_t, 257> firstOfByte = [] {
    std::array<std::uint16_t, 257> starts{};
    std::size_t row = 0;
    for (std::size_t byte = 0; byte <= 256; ++byte) {
        while (row < std::size(table) && std::size_t(std::uint8_t(table[row].name[0])) < byte) {
            ++row;
        }
        starts[byte] = std::uint16_t(row);
    }
    return starts;
}();

// Byte order, as the table is sorted; names are a few letters long, where a loop beats a call
// to memcmp.
bool isBefore(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return std::uint8_t(a[i]) < std::uint8_t(b[i]);
        }
    }
    return a.size() < b.size();
}

NamedCharacters searchTable(std::string_view name)
{
    const auto byte = std::size_t(std::uint8_t(name[0]));
    const Row* const begin = std::begin(table) + firstOfByte[byte];
    const Row* const end = std::begin(table) + firstOfByte[byte + 1];
    const Row* found = std::lower_bound(begin, end, name, [](const Row& row, std::string_view key) {
        return isBefore(row.name, key);
    });
    if (found == end || found->name != name) {
        return {};
    }
    return {found->first, found->second};
}

} // namespace

NamedCharacters findNamedReference(std::string_view name)
{
    if (name.empty() || name.size() > longestName) {
        return {};
    }
    if (name.size() > sizeof(std::uint64_t)) {
        return searchTable(name);
    }

    // Descriptions repeat a few names over and over: the answers for short names (nearly all)
    // are kept in a small table per thread, keyed by the name's bytes (no name holds a NUL).
    struct Remembered
    {
        std::uint64_t name = 0; // 0: empty slot
        NamedCharacters characters;
    };

    thread_local std::array<Remembered, 256> remembered{};
    std::uint64_t key = 0;
    for (const char c : name) {
        key = (key << 8) | std::uint8_t(c);
    }
    Remembered& slot = remembered[std::size_t((key * 0x9E3779B97F4A7C15u) >> 56)];
    if (slot.name != key) {
        slot = {key, searchTable(name)};
    }
    return slot.characters;
}

qsizetype readNamedReferenceInText(QStringView afterAmpersand, NamedCharacters& characters)
{
    std::array<char, longestName + 1> buffer{};
    std::size_t length = 0;
    while (length < longestName && length < std::size_t(afterAmpersand.size())) {
        const char16_t c = afterAmpersand[qsizetype(length)].unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c)) {
            break;
        }
        buffer[length++] = char(c);
    }
    if (length == 0) {
        return 0;
    }
    if (length < std::size_t(afterAmpersand.size()) && afterAmpersand[qsizetype(length)] == u';') {
        buffer[length] = ';';
        if (const NamedCharacters whole = findNamedReference({buffer.data(), length + 1})) {
            characters = whole;
            return qsizetype(length + 1);
        }
    }
    // No whole name: the longest legacy name the letters start with (those are at most six
    // long, and every one of them is also in the table without its ';').
    constexpr std::size_t longestLegacyName = 6;
    for (std::size_t prefix = std::min(length, longestLegacyName); prefix > 0; --prefix) {
        if (const NamedCharacters legacy = findNamedReference({buffer.data(), prefix})) {
            characters = legacy;
            return qsizetype(prefix);
        }
    }
    return 0;
}

} // namespace tramlo::parsing
