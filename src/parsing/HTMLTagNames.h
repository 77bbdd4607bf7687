#pragma once

// The element names that reading HTML as plain text looks for, read straight from the
// characters: which elements separate words, and which hold no text at all. Knows nothing of
// where the HTML comes from.

#include <cstdint>
#include <string_view>

namespace tramlo::parsing {

// What a tag's name says to a reader of plain text.
struct TagName
{
    bool separatesWords = false;     // a block element (p, br, li, td…): its start and end
    std::u16string_view holdsNoText; // script or style (in lower case); else empty
};

// Reads the tag name at p as an HTML tokenizer does, up to white space, '/' or '>' (or the end),
// and moves p past it. Names are matched in any ASCII case; any other name says nothing.
TagName readTagName(const char16_t*& p, const char16_t* end);

} // namespace tramlo::parsing
