#include "HTMLEntities.h"

#include "AsciiText.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tramlo::parsing {

namespace {

struct Row
{
    const char* name;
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
        longest = std::max(longest, std::char_traits<char>::length(row.name));
    }
    return longest;
}();

} // namespace

NamedCharacters findNamedReference(std::string_view name)
{
    if (name.empty() || name.size() > longestName) {
        return {};
    }
    const Row* const end = std::end(table);
    const Row* found =
        std::lower_bound(std::begin(table), end, name, [](const Row& row, std::string_view key) {
            return std::string_view(row.name) < key;
        });
    if (found == end || std::string_view(found->name) != name) {
        return {};
    }
    return {found->first, found->second};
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
