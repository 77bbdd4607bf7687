#include "DescriptionText.h"

#include "AsciiText.h"
#include "HTMLEntities.h"
#include "HTMLTagNames.h"

#include <QStringView>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tramlo::parsing {

namespace {

bool isHexDigit(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// White space as an HTML tokenizer sees it between attributes.
bool isTagSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// What HTML makes of a numeric reference: 0x80-0x9F are read as windows-1252 (the bytes
// authors meant), zero, surrogates and values past Unicode become U+FFFD.
char32_t numericReferenceCharacter(char32_t value)
{
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0xFFFD;
    }
    if (value >= 0x80 && value <= 0x9F) {
        static const std::array<char16_t, 32> windows1252 = [] {
            std::array<char16_t, 32> table{};
            UErrorCode status = U_ZERO_ERROR;
            UConverter* converter = ucnv_open("windows-1252", &status);
            for (int byte = 0x80; byte <= 0x9F; ++byte) {
                const char source = char(byte);
                UChar target[2] = {};
                UErrorCode convertStatus = U_ZERO_ERROR;
                const int32_t length =
                    converter ? ucnv_toUChars(converter, target, 2, &source, 1, &convertStatus) : 0;
                const bool mapped = U_SUCCESS(convertStatus) && length == 1 &&
                                    target[0] != 0xFFFD && target[0] != 0x1A;
                table[std::size_t(byte - 0x80)] = mapped ? target[0] : char16_t(byte);
            }
            if (converter) {
                ucnv_close(converter);
            }
            return table;
        }();
        return windows1252[std::size_t(value - 0x80)];
    }
    return value;
}

// QChar::isSpace() without the call into Qt's tables for the characters references most often
// make (dashes, quotes, the ellipsis): white space is 0x09-0x0D, 0x85 and the separators, a list
// Unicode has kept fixed since 6.3.
bool isWhiteSpace(char32_t c)
{
    if (c < 0x80) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    if (c < 0x1680) {
        return c == 0x85 || c == 0xA0;
    }
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Builds the plain text: collapses white space as it goes, so the result comes out trimmed.
// Text is copied a word at a time into a buffer sized for the whole HTML, which the text never
// outgrows (every tag, reference and run of white space is at least as long as what it becomes);
// it grows all the same should that ever fail.
class PlainText
{
public:
    explicit PlainText(qsizetype capacity)
    {
        if (capacity > 0) {
            grow(capacity);
        }
    }

    void separate() { m_spacePending = m_size > 0; }

    // Text as it stands up to the first '<' or '&' (to the end when `stopAtMarkup` is false):
    // white space (no-break spaces included) collapses, NUL is dropped. Returns where it stopped.
    const char16_t* appendText(const char16_t* begin, const char16_t* end, bool stopAtMarkup)
    {
        const char16_t* word = begin;
        const char16_t* p = begin;
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (isPlainASCII(c)) {
                continue;
            }
            // One space between two plain characters stays as it is, inside the word: only
            // longer runs, other white space and a space at a word's edge need collapsing.
            if (c == u' ' && p != word && p + 1 != end && isPlainASCII(p[1])) {
                ++p;
                continue;
            }
            if (c == u'<' || c == u'&') {
                if (stopAtMarkup) {
                    break;
                }
                continue;
            }
            const bool space = isWhiteSpace(c);
            if (!space && c != 0) {
                continue;
            }
            appendWord(word, p - word);
            if (space) {
                separate();
            }
            word = p + 1;
        }
        appendWord(word, p - word);
        return p;
    }

    // One decoded character.
    void append(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            const std::array<char16_t, 2> pair = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
            appendWord(pair.data(), 2);
        } else if (isWhiteSpace(c)) {
            separate();
        } else if (c != 0) {
            const auto one = char16_t(c);
            appendWord(&one, 1);
        }
    }

    // Empty, never null: callers store it as a present text.
    QString take()
    {
        if (m_text.isNull()) {
            return QStringLiteral("");
        }
        m_text.truncate(m_size);
        // The text is kept with its post: what the markup took is given back, unless it is
        // little (a title's few references), where the copy would cost more than it saves.
        if (const qsizetype unused = m_capacity - m_size; unused > 64 && unused > m_size / 8) {
            m_text.squeeze();
        }
        return std::move(m_text);
    }

private:
    // An ASCII character that is neither white space, NUL, '<' nor '&': most of any text.
    static bool isPlainASCII(char16_t c)
    {
        static constexpr std::array<bool, 0x80> plain = [] {
            std::array<bool, 0x80> table{};
            for (char16_t a = 0; a < 0x80; ++a) {
                table[a] = !QChar::isSpace(a) && a != 0 && a != u'<' && a != u'&';
            }
            return table;
        }();
        return c < 0x80 && plain[c];
    }

    void appendWord(const char16_t* word, qsizetype length)
    {
        if (length == 0) {
            return;
        }
        if (m_size + length + 1 > m_capacity) {
            grow(std::max(m_capacity * 2, m_size + length + 1));
        }
        if (m_spacePending) {
            m_data[m_size++] = u' ';
            m_spacePending = false;
        }
        copyUnits(m_data + m_size, word, length);
        m_size += length;
    }

    // Words are a few characters long, where a call to memcpy costs more than the copy: up to
    // sixteen characters are copied as two blocks of a fixed size that overlap in the middle.
    static void copyUnits(char16_t* out, const char16_t* in, qsizetype length)
    {
        const auto blocks = [&](auto block) {
            constexpr auto units = qsizetype(sizeof block / sizeof(char16_t));
            decltype(block) head;
            decltype(block) tail;
            std::memcpy(&head, in, sizeof block);
            std::memcpy(&tail, in + length - units, sizeof block);
            std::memcpy(out, &head, sizeof block);
            std::memcpy(out + length - units, &tail, sizeof block);
        };
        if (length >= 8 && length <= 16) {
            blocks(std::array<std::uint64_t, 2>{});
        } else if (length >= 4 && length < 8) {
            blocks(std::uint64_t{});
        } else if (length >= 2 && length < 4) {
            blocks(std::uint32_t{});
        } else if (length == 1) {
            *out = *in;
        } else {
            std::memcpy(out, in, std::size_t(length) * sizeof(char16_t));
        }
    }

    void grow(qsizetype capacity)
    {
        m_text.resize(capacity);
        m_data = reinterpret_cast<char16_t*>(m_text.data());
        m_capacity = capacity;
    }

    QString m_text; // m_capacity characters, the first m_size of them written
    char16_t* m_data = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    bool m_spacePending = false;
};

// Whether the text at `text` (at least lowerName's length) is lowerName in any ASCII case.
bool startsWithIgnoringCase(const char16_t* text, std::u16string_view lowerName)
{
    for (std::size_t i = 0; i < lowerName.size(); ++i) {
        if (asciiLower(text[i]) != lowerName[i]) {
            return false;
        }
    }
    return true;
}

// Reads HTML one construct at a time, in the manner of an HTML tokenizer (without building a
// tree, which plain text does not need). Works on the characters themselves: each step returns
// where the next begins.
class HTMLScanner
{
public:
    HTMLScanner(QStringView html, PlainText& out)
        : m_begin(html.utf16())
        , m_end(m_begin + html.size())
        , m_out(out)
    {}

    void run()
    {
        const char16_t* p = m_begin;
        while (p != m_end) {
            p = m_out.appendText(p, m_end, true);
            if (p != m_end) {
                p = *p == u'<' ? markup(p) : reference(p);
            }
        }
    }

private:
    // The character `offset` places after p; 0 past the end.
    char16_t at(const char16_t* p, qsizetype offset) const
    {
        return m_end - p > offset ? p[offset] : char16_t(0);
    }

    // The first `c` from `from` on; the end when there is none.
    const char16_t* find(const char16_t* from, char16_t c) const
    {
        const qsizetype found = QStringView(from, m_end).indexOf(QChar(c));
        return found < 0 ? m_end : from + found;
    }

    const char16_t* find(const char16_t* from, QStringView text) const
    {
        const qsizetype found = QStringView(from, m_end).indexOf(text);
        return found < 0 ? m_end : from + found;
    }

    const char16_t* past(const char16_t* from, char16_t c) const
    {
        const char16_t* found = find(from, c);
        return found == m_end ? m_end : found + 1;
    }

    // At '<': a tag, comment or declaration is consumed; anything else is the text '<'.
    const char16_t* markup(const char16_t* p)
    {
        const char16_t next = at(p, 1);
        if (isAsciiLetter(next)) {
            return tag(p + 1, false);
        }
        if (next == u'/' && isAsciiLetter(at(p, 2))) {
            return tag(p + 2, true);
        }
        if (next == u'!' && at(p, 2) == u'-' && at(p, 3) == u'-') {
            return comment(p + 4);
        }
        if (next == u'!' || next == u'?' || next == u'/') {
            return past(p + 2, u'>'); // a declaration, processing instruction or stray "</"
        }
        m_out.append(U'<');
        return p + 1;
    }

    // After "<!--".
    const char16_t* comment(const char16_t* p) const
    {
        if (at(p, 0) == u'>') {
            return p + 1; // "<!-->"
        }
        if (at(p, 0) == u'-' && at(p, 1) == u'>') {
            return p + 2; // "<!--->"
        }
        const char16_t* end = find(p, u"-->");
        return end == m_end ? m_end : end + 3;
    }

    // A start or end tag whose name begins at nameStart. A tag the text ends inside is dropped.
    const char16_t* tag(const char16_t* nameStart, bool isEnd)
    {
        const char16_t* p = nameStart;
        const TagName name = readTagName(p, m_end);
        const char16_t* next = endOfAttributes(p);
        if (name.separatesWords) {
            m_out.separate();
        }
        if (!isEnd && !name.holdsNoText.empty()) {
            return skipRawText(next, name.holdsNoText);
        }
        return next;
    }

    // After the '>' that closes a tag, reading attribute values so that a quoted '>' does not
    // end it; the end of the text when none does.
    const char16_t* endOfAttributes(const char16_t* p) const
    {
        while (p != m_end) {
            const char16_t c = *p++;
            if (c == u'>') {
                return p;
            }
            if (c != u'=') {
                continue;
            }
            while (p != m_end && isTagSpace(*p)) {
                ++p;
            }
            if (p != m_end && (*p == u'"' || *p == u'\'')) {
                const char16_t* close = find(p + 1, *p);
                if (close == m_end) {
                    return m_end;
                }
                p = close + 1;
            }
        }
        return m_end;
    }

    // Drops everything up to and including the end tag of a script or style element.
    const char16_t* skipRawText(const char16_t* from, std::u16string_view lowerName) const
    {
        const auto length = qsizetype(lowerName.size());
        while (true) {
            const char16_t* open = find(from, u"</");
            if (open == m_end) {
                return m_end;
            }
            const char16_t* nameStart = open + 2;
            if (m_end - nameStart >= length && startsWithIgnoringCase(nameStart, lowerName)) {
                const char16_t after = at(nameStart, length);
                if (nameStart + length == m_end || isTagSpace(after) || after == u'/' ||
                    after == u'>') {
                    return endOfAttributes(nameStart + length);
                }
            }
            from = nameStart;
        }
    }

    // At '&': a character reference is decoded once; anything else is the text '&'.
    const char16_t* reference(const char16_t* ampersand)
    {
        const char16_t* p = ampersand + 1;
        if (p != m_end && *p == u'#') {
            ++p;
            const bool hex = p != m_end && (*p == u'x' || *p == u'X');
            if (hex) {
                ++p;
            }
            const char16_t* const digits = p;
            char32_t value = 0;
            for (; p != m_end; ++p) {
                const char16_t c = *p;
                char32_t digit = 0;
                if (isAsciiDigit(c)) {
                    digit = c - u'0';
                } else if (hex && isHexDigit(c)) {
                    digit = asciiLower(c) - u'a' + 10;
                } else {
                    break;
                }
                if (value <= 0x10FFFF) { // past that it is U+FFFD whatever follows
                    value = value * (hex ? 16 : 10) + digit;
                }
            }
            if (p == digits) {
                return literalAmpersand(ampersand);
            }
            if (p != m_end && *p == u';') {
                ++p;
            }
            m_out.append(numericReferenceCharacter(value));
            return p;
        }
        // Named: as HTML reads text, so a legacy name decodes without its ';' too.
        NamedCharacters characters;
        const qsizetype length = readNamedReferenceInText(QStringView(p, m_end), characters);
        if (length == 0) {
            return literalAmpersand(ampersand);
        }
        m_out.append(characters.first);
        if (characters.second != 0) {
            m_out.append(characters.second);
        }
        return p + length;
    }

    const char16_t* literalAmpersand(const char16_t* ampersand)
    {
        m_out.append(U'&');
        return ampersand + 1;
    }

    const char16_t* const m_begin;
    const char16_t* const m_end;
    PlainText& m_out;
};

} // namespace

QString htmlToPlainText(const QString& html)
{
    PlainText out(html.size());
    HTMLScanner(html, out).run();
    return out.take();
}

QString collapseWhiteSpace(const QString& text)
{
    PlainText out(text.size());
    const auto* begin = reinterpret_cast<const char16_t*>(text.utf16());
    out.appendText(begin, begin + text.size(), false);
    return out.take();
}

bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

} // namespace tramlo::parsing
