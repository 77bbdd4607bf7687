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

// A name of at most eight bytes as one number, its first byte highest (no name holds a NUL, so
// no two share a number).
constexpr std::size_t longestKeyedName = sizeof(std::uint64_t);

// The table's answer for a name of at most eight bytes, given as its key. Descriptions repeat a
// few names over and over: the answers are kept in a small table per thread, so nearly every
// lookup is one comparison of two numbers. A name not kept yet is read back from its key.
NamedCharacters findKeyed(std::uint64_t key)
{
    struct Remembered
    {
        std::uint64_t name = 0; // 0: empty slot
        NamedCharacters characters;
    };

    thread_local std::array<Remembered, 256> remembered{};
    Remembered& slot = remembered[std::size_t((key * 0x9E3779B97F4A7C15u) >> 56)];
    if (slot.name != key) {
        std::array<char, longestKeyedName> name{};
        std::size_t length = 0;
        for (int shift = 56; shift >= 0; shift -= 8) {
            if (const auto byte = char(key >> shift); byte != 0 || length > 0) {
                name[length++] = byte;
            }
        }
        slot = {key, length == 0 ? NamedCharacters() : searchTable({name.data(), length})};
    }
    return slot.characters;
}

// The characters a name may hold (letters and digits; its ';' apart).
constexpr std::array<bool, 0x80> isNameCharacter = [] {
    std::array<bool, 0x80> allowed{};
    for (char16_t c = 0; c < 0x80; ++c) {
        allowed[c] = isAsciiLetter(c) || isAsciiDigit(c);
    }
    return allowed;
}();

} // namespace

NamedCharacters findNamedReference(std::string_view name)
{
    if (name.empty() || name.size() > longestName) {
        return {};
    }
    if (name.size() > longestKeyedName) {
        return searchTable(name);
    }
    std::uint64_t key = 0;
    for (const char c : name) {
        if (c == '\0') {
            return {}; // no name holds one, and a key's zero bytes are no characters
        }
        key = (key << 8) | std::uint8_t(c);
    }
    return findKeyed(key);
}

qsizetype readNamedReferenceInText(QStringView afterAmpersand, NamedCharacters& characters)
{
    // The letters and digits (as many as the longest name holds), and the key of the first eight.
    const char16_t* const text = afterAmpersand.utf16();
    const auto size = std::size_t(afterAmpersand.size());
    const std::size_t available = std::min(size, longestName);
    const auto isNameAt = [&](std::size_t i) {
        return text[i] < 0x80 && isNameCharacter[text[i]];
    };
    std::uint64_t key = 0;
    std::size_t length = 0;
    for (const std::size_t keyed = std::min(available, longestKeyedName);
         length < keyed && isNameAt(length);
         ++length) {
        key = (key << 8) | text[length];
    }
    if (length == longestKeyedName) {
        while (length < available && isNameAt(length)) {
            ++length;
        }
    }
    if (length == 0) {
        return 0;
    }
    if (length < size && text[length] == u';' && length < longestName) {
        NamedCharacters found;
        if (length < longestKeyedName) {
            found = findKeyed((key << 8) | ';');
        } else {
            std::array<char, longestName> name{};
            std::copy_n(text, length, name.begin()); // ASCII, as read above
            name[length] = ';';
            found = searchTable({name.data(), length + 1});
        }
        if (found) {
            characters = found;
            return qsizetype(length + 1);
        }
    }
    // No whole name: the longest legacy name the letters start with (those are at most six
    // long, and every one of them is also in the table without its ';').
    constexpr std::size_t longestLegacyName = 6;
    const std::size_t keyed = std::min(length, longestKeyedName);
    for (std::size_t prefix = std::min(length, longestLegacyName); prefix > 0; --prefix) {
        const std::uint64_t prefixKey = key >> (8 * (keyed - prefix));
        if (const NamedCharacters legacy = findKeyed(prefixKey)) {
            characters = legacy;
            return qsizetype(prefix);
        }
    }
    return 0;
}

} // namespace tramlo::parsing
