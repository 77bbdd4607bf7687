#include "DescriptionText.h"

#include "AsciiText.h"
#include "HTMLEntities.h"

#include <QStringView>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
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

// A tag name lower-cased into `buffer`, for the names looked for below (all short and ASCII);
// empty for any other name, which matches none of them.
std::string_view lowerTagName(QStringView name, std::array<char, 10>& buffer)
{
    if (name.size() > qsizetype(buffer.size())) {
        return {};
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = asciiLower(name[i].unicode());
        if (c >= 0x80) {
            return {};
        }
        buffer[std::size_t(i)] = char(c);
    }
    return {buffer.data(), std::size_t(name.size())};
}

// Elements whose start and end separate words.
bool isBlockElement(std::string_view lowerName)
{
    static constexpr std::array<std::string_view, 40> blocks = {
        "address", "article", "aside", "blockquote", "br",       "caption",    "dd",     "details",
        "dialog",  "div",     "dl",    "dt",         "fieldset", "figcaption", "figure", "footer",
        "form",    "h1",      "h2",    "h3",         "h4",       "h5",         "h6",     "header",
        "hr",      "li",      "main",  "nav",        "ol",       "p",          "pre",    "section",
        "table",   "tbody",   "td",    "tfoot",      "th",       "thead",      "tr",     "ul"};
    static_assert(std::is_sorted(blocks.begin(), blocks.end()));
    // Where the names of each first letter start in the sorted list: a tag is compared with the
    // few that share its first letter.
    static constexpr std::array<std::size_t, 27> firstOfLetter = [] {
        std::array<std::size_t, 27> starts{};
        for (std::size_t letter = 0; letter <= 26; ++letter) {
            starts[letter] = std::size_t(
                std::count_if(blocks.begin(), blocks.end(), [&](std::string_view block) {
                    return std::size_t(block[0] - 'a') < letter;
                }));
        }
        return starts;
    }();
    if (lowerName.empty() || lowerName[0] < 'a' || lowerName[0] > 'z') {
        return false;
    }
    const auto letter = std::size_t(lowerName[0] - 'a');
    for (std::size_t i = firstOfLetter[letter]; i < firstOfLetter[letter + 1]; ++i) {
        if (blocks[i] == lowerName) {
            return true;
        }
    }
    return false;
}

// The name, in lower case, of an element whose content is not text at all; else null.
const char* droppedElement(std::string_view lowerName)
{
    if (lowerName == "script") {
        return "script";
    }
    if (lowerName == "style") {
        return "style";
    }
    return nullptr;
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
    // white space (no-break spaces included) collapses, NUL is dropped. Returns the length taken.
    qsizetype appendText(QStringView text, bool stopAtMarkup)
    {
        const QChar* const begin = text.begin();
        const QChar* const end = text.end();
        const QChar* word = begin;
        const QChar* p = begin;
        for (; p != end; ++p) {
            const char16_t c = p->unicode();
            if (c < 0x80 && isPlainASCII(c)) {
                continue;
            }
            // One space between two plain characters stays as it is, inside the word: only
            // longer runs, other white space and a space at a word's edge need collapsing.
            if (c == u' ' && p != word && p + 1 != end && isPlainASCII(p[1].unicode())) {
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
        return p - begin;
    }

    // One decoded character.
    void append(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            const std::array<QChar, 2> pair = {QChar(QChar::highSurrogate(c)),
                                               QChar(QChar::lowSurrogate(c))};
            appendWord(pair.data(), 2);
        } else if (isWhiteSpace(c)) {
            separate();
        } else if (c != 0) {
            const QChar one{char16_t(c)};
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
        m_text.squeeze(); // the text is kept with its post: give back what the markup took
        return std::move(m_text);
    }

private:
    // An ASCII character that is neither white space, NUL, '<' nor '&': most of any text.
    static bool isPlainASCII(char16_t c)
    {
        if (c >= 0x80) {
            return false;
        }
        static constexpr std::array<bool, 0x80> plain = [] {
            std::array<bool, 0x80> table{};
            for (char16_t a = 0; a < 0x80; ++a) {
                table[a] = !QChar::isSpace(a) && a != 0 && a != u'<' && a != u'&';
            }
            return table;
        }();
        return plain[c];
    }

    void appendWord(const QChar* word, qsizetype length)
    {
        if (length == 0) {
            return;
        }
        if (m_size + length + 1 > m_capacity) {
            grow(std::max(m_capacity * 2, m_size + length + 1));
        }
        if (m_spacePending) {
            m_data[m_size++] = QChar(u' ');
            m_spacePending = false;
        }
        std::copy_n(word, length, m_data + m_size);
        m_size += length;
    }

    void grow(qsizetype capacity)
    {
        m_text.resize(capacity);
        m_data = m_text.data();
        m_capacity = capacity;
    }

    QString m_text; // m_capacity characters, the first m_size of them written
    QChar* m_data = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    bool m_spacePending = false;
};

// Reads HTML one construct at a time, in the manner of an HTML tokenizer (without building a
// tree, which plain text does not need).
class HTMLScanner
{
public:
    HTMLScanner(QStringView html, PlainText& out)
        : m_html(html)
        , m_out(out)
    {}

    void run()
    {
        const qsizetype size = m_html.size();
        while (m_pos < size) {
            m_pos += m_out.appendText(m_html.sliced(m_pos), true);
            if (m_pos < size) {
                if (m_html[m_pos] == u'<') {
                    markup();
                } else {
                    reference();
                }
            }
        }
    }

private:
    char16_t at(qsizetype i) const { return i < m_html.size() ? m_html[i].unicode() : char16_t(0); }

    // At '<': a tag, comment or declaration is consumed; anything else is the text '<'.
    void markup()
    {
        const char16_t next = at(m_pos + 1);
        if (isAsciiLetter(next)) {
            tag(m_pos + 1, false);
        } else if (next == u'/' && isAsciiLetter(at(m_pos + 2))) {
            tag(m_pos + 2, true);
        } else if (next == u'!' && at(m_pos + 2) == u'-' && at(m_pos + 3) == u'-') {
            comment();
        } else if (next == u'!' || next == u'?' || next == u'/') {
            skipPast(u'>', m_pos + 2); // a declaration, processing instruction or stray "</"
        } else {
            m_out.append(U'<');
            ++m_pos;
        }
    }

    void comment()
    {
        qsizetype i = m_pos + 4;
        if (at(i) == u'>') {
            m_pos = i + 1; // "<!-->"
            return;
        }
        if (at(i) == u'-' && at(i + 1) == u'>') {
            m_pos = i + 2; // "<!--->"
            return;
        }
        const qsizetype end = m_html.indexOf(u"-->", i);
        m_pos = end < 0 ? m_html.size() : end + 3;
    }

    void skipPast(char16_t c, qsizetype from)
    {
        const qsizetype end = m_html.indexOf(QChar(c), from);
        m_pos = end < 0 ? m_html.size() : end + 1;
    }

    // A start or end tag whose name begins at nameStart. A tag the text ends inside is dropped.
    void tag(qsizetype nameStart, bool isEnd)
    {
        qsizetype i = nameStart;
        while (i < m_html.size() && !isTagSpace(at(i)) && at(i) != u'/' && at(i) != u'>') {
            ++i;
        }
        const QStringView name = m_html.mid(nameStart, i - nameStart);
        m_pos = endOfAttributes(i);
        std::array<char, 10> buffer{};
        const std::string_view lowerName = lowerTagName(name, buffer);
        if (isBlockElement(lowerName)) {
            m_out.separate();
        }
        if (const char* dropped = droppedElement(lowerName); dropped && !isEnd) {
            skipRawText(name, dropped);
        }
    }

    // Index after the '>' that closes a tag, reading attribute values so that a quoted '>' does
    // not end it; the end of the text when none does.
    qsizetype endOfAttributes(qsizetype i) const
    {
        const qsizetype size = m_html.size();
        while (i < size) {
            const char16_t c = at(i);
            if (c == u'>') {
                return i + 1;
            }
            if (c != u'=') {
                ++i;
                continue;
            }
            ++i;
            while (i < size && isTagSpace(at(i))) {
                ++i;
            }
            const char16_t quote = at(i);
            if (quote == u'"' || quote == u'\'') {
                const qsizetype close = m_html.indexOf(QChar(quote), i + 1);
                if (close < 0) {
                    return size;
                }
                i = close + 1;
            }
        }
        return size;
    }

    // Drops everything up to and including the end tag of a script or style element.
    void skipRawText(QStringView name, const char* lowerName)
    {
        qsizetype from = m_pos;
        while (true) {
            const qsizetype open = m_html.indexOf(u"</", from);
            if (open < 0) {
                m_pos = m_html.size();
                return;
            }
            const qsizetype nameEnd = open + 2 + name.size();
            const char16_t after = at(nameEnd);
            if (nameEnd <= m_html.size() &&
                equalsIgnoringCase(m_html.mid(open + 2, name.size()), lowerName) &&
                (isTagSpace(after) || after == u'/' || after == u'>' || nameEnd == m_html.size())) {
                m_pos = endOfAttributes(nameEnd);
                return;
            }
            from = open + 2;
        }
    }

    // At '&': a character reference is decoded once; anything else is the text '&'.
    void reference()
    {
        qsizetype i = m_pos + 1;
        if (at(i) == u'#') {
            ++i;
            const bool hex = at(i) == u'x' || at(i) == u'X';
            if (hex) {
                ++i;
            }
            const qsizetype digitsStart = i;
            char32_t value = 0;
            while (hex ? isHexDigit(at(i)) : isAsciiDigit(at(i))) {
                const char16_t c = at(i);
                const int digit = isAsciiDigit(c) ? c - u'0' : asciiLower(c) - u'a' + 10;
                if (value <= 0x10FFFF) { // past that it is U+FFFD whatever follows
                    value = value * (hex ? 16 : 10) + char32_t(digit);
                }
                ++i;
            }
            if (i == digitsStart) {
                literalAmpersand();
                return;
            }
            if (at(i) == u';') {
                ++i;
            }
            m_out.append(numericReferenceCharacter(value));
            m_pos = i;
            return;
        }
        // Named: as HTML reads text, so a legacy name decodes without its ';' too.
        NamedCharacters characters;
        const qsizetype length = readNamedReferenceInText(m_html.sliced(i), characters);
        if (length == 0) {
            literalAmpersand();
            return;
        }
        m_out.append(characters.first);
        if (characters.second != 0) {
            m_out.append(characters.second);
        }
        m_pos = i + length;
    }

    void literalAmpersand()
    {
        m_out.append(U'&');
        ++m_pos;
    }

    QStringView m_html;
    PlainText& m_out;
    qsizetype m_pos = 0;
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
    out.appendText(text, false);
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
