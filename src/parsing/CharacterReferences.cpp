/*
 * Classifies the reference that starts at an '&' and, on top of that, decodes whole UTF-8 texts to
 * QString. Reading tries the XML names, then a numeric form, then the HTML table, and reports a
 * kind with a byte length. The decoding loop replaces a span only when the kind is Character, and
 * uses the length to step over it. No state is kept between calls.
 */
#include "CharacterReferences.h"

#include "DocumentRepair.h"
#include "HTMLEntities.h"

#include <array>
#include <string_view>

namespace tramlo::parsing {

namespace {

// Bytes of 0x80 and above fail here, so a name with a non-ASCII letter reads as a literal '&', not
// as an unknown name.
bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isASCIINameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

CharacterReference character(qsizetype length, char32_t first, char32_t second = 0)
{
    CharacterReference reference;
    reference.kind = CharacterReference::Kind::Character;
    reference.length = length;
    reference.first = first;
    reference.second = second;
    return reference;
}

CharacterReference numeric(QByteArrayView text)
{
    qsizetype at = 2; // past "&#"
    const bool upperX = at < text.size() && text[at] == 'X';
    const bool hex = upperX || (at < text.size() && text[at] == 'x');
    at += hex ? 1 : 0;
    char32_t value = 0;
    int digits = 0;
    // Eight digits reach past U+10FFFF whatever the base, and never overflow.
    for (; at < text.size() && digits < 8; ++at, ++digits) {
        const auto c = static_cast<unsigned char>(text[at]);
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    // Without a digit or the closing ';' this is no reference at all. For "&#x41;" the digits give
    // 65, at stops on index 5 and the length is 6.
    if (digits == 0 || at >= text.size() || text[at] != ';') {
        return {};
    }
    CharacterReference reference = character(at + 1, value);
    reference.isNumeric = true;
    reference.isUpperHex = upperX;
    // The length stays set, so a caller can still find the whole span of a forbidden reference.
    if (!isXMLChar(value)) {
        reference.kind = CharacterReference::Kind::Forbidden;
        reference.first = 0;
    }
    return reference;
}

} // namespace

CharacterReference readCharacterReference(QByteArrayView text)
{
    // The five XML names first, byte by byte: escaped HTML is full of them.
    const auto predefined = [](qsizetype length, char32_t c) {
        CharacterReference reference = character(length, c);
        reference.isPredefined = true;
        return reference;
    };
    // Past the end this gives a zero byte, which matches no letter below, so a short text such as
    // "&a" falls out of the switch unharmed.
    const auto byteAt = [&](qsizetype i) {
        return i < text.size() ? text[i] : '\0';
    };
    switch (byteAt(1)) {
    case 'l':
    case 'g':
        if (byteAt(2) == 't' && byteAt(3) == ';') {
            return predefined(4, byteAt(1) == 'l' ? '<' : '>');
        }
        break;
    case 'a':
        if (byteAt(2) == 'm' && byteAt(3) == 'p' && byteAt(4) == ';') {
            return predefined(5, '&');
        }
        if (byteAt(2) == 'p' && byteAt(3) == 'o' && byteAt(4) == 's' && byteAt(5) == ';') {
            return predefined(6, '\'');
        }
        break;
    case 'q':
        if (byteAt(2) == 'u' && byteAt(3) == 'o' && byteAt(4) == 't' && byteAt(5) == ';') {
            return predefined(6, '"');
        }
        break;
    default:
        break;
    }
    if (text.size() < 2) {
        return {};
    }
    if (text[1] == '#') {
        return numeric(text);
    }
    if (!isNameStart(static_cast<unsigned char>(text[1]))) {
        return {};
    }
    // The loop leaves one byte for the ';' added below, so a name holds at most 39 bytes. A longer
    // one stops short of its ';' and counts as no reference.
    std::array<char, 40> name{};
    size_t length = 0;
    qsizetype at = 1;
    while (at < text.size() && isASCIINameChar(static_cast<unsigned char>(text[at])) &&
           length + 1 < name.size()) {
        name[length++] = text[at++];
    }
    if (at >= text.size() || text[at] != ';') {
        return {};
    }
    name[length] = ';';
    if (const NamedCharacters html = findNamedReference({name.data(), length + 1})) {
        return character(at + 1, html.first, html.second);
    }
    CharacterReference unknown;
    unknown.kind = CharacterReference::Kind::UnknownName;
    unknown.length = at + 1;
    return unknown;
}

QString decodedCharacterReferences(QByteArrayView utf8)
{
    qsizetype ampersand = utf8.indexOf('&');
    if (ampersand < 0) {
        return QString::fromUtf8(utf8);
    }
    QString out;
    out.reserve(utf8.size());
    qsizetype run = 0; // start of the text not yet copied
    while (ampersand >= 0) {
        const CharacterReference reference = readCharacterReference(utf8.sliced(ampersand));
        if (reference.kind == CharacterReference::Kind::Character) {
            // Both cuts fall next to ASCII bytes, so no multi-byte sequence is split. Text left
            // undecoded earlier is still in this run and is copied as written.
            out.append(QString::fromUtf8(utf8.sliced(run, ampersand - run)));
            out.append(QString::fromUcs4(&reference.first, 1));
            if (reference.second != 0) {
                out.append(QString::fromUcs4(&reference.second, 1));
            }
            run = ampersand + reference.length;
        }
        // Searching from run keeps decoded output from being read again: "&amp;lt;" becomes
        // "&lt;", not '<'. After an '&' left as it is, the search moves one byte on, so the loop
        // always advances.
        ampersand = utf8.indexOf('&', std::max(run, ampersand + 1));
    }
    out.append(QString::fromUtf8(utf8.sliced(run)));
    return out;
}

} // namespace tramlo::parsing
