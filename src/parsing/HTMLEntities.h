#pragma once

// HTML5's named character references (the WHATWG table, every one of its 2,231 names): looks
// names up; knows nothing of where a reference stands.

#include <QStringView>

#include <string_view>

namespace tramlo::parsing {

// What a named reference stands for: one code point, or two (second is 0 for one).
struct NamedCharacters
{
    char32_t first = 0; // 0: no such name
    char32_t second = 0;

    explicit operator bool() const { return first != 0; }
};

// The reference written exactly as `name` (without '&', ending in ';' where it does: "amp;",
// "copy", "NotEqualTilde;"); nothing for a name the table does not hold. Case matters.
NamedCharacters findNamedReference(std::string_view name);

// How HTML's tokenizer reads a reference in text, given what follows the '&': the longest name
// in the table that the text starts with, which is a whole name and its ';', or one of the
// legacy names HTML also reads without ';' ("&copy 2024", "&ampx"). Returns the length read
// (0 for none) and sets `characters`.
qsizetype readNamedReferenceInText(QStringView afterAmpersand, NamedCharacters& characters);

} // namespace tramlo::parsing
