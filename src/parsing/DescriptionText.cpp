#include "DescriptionText.h"

#include <QStringView>

#include <libxml/HTMLparser.h>
#include <unicode/ucnv.h>

#include <array>
#include <string>
#include <unordered_map>

namespace tramlo::parsing {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// White space as an HTML tokenizer sees it between attributes.
bool isTagSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

bool equalsIgnoringCase(QStringView word, const char* ascii)
{
    qsizetype i = 0;
    for (; ascii[i] != '\0'; ++i) {
        if (i >= word.size() || asciiLower(word[i].unicode()) != char16_t(ascii[i])) {
            return false;
        }
    }
    return i == word.size();
}

// Elements whose start and end separate words.
bool isBlockElement(QStringView name)
{
    static constexpr std::array<const char*, 40> blocks = {
        "address", "article", "aside", "blockquote", "br",       "caption",    "dd",     "details",
        "dialog",  "div",     "dl",    "dt",         "fieldset", "figcaption", "figure", "footer",
        "form",    "h1",      "h2",    "h3",         "h4",       "h5",         "h6",     "header",
        "hr",      "li",      "main",  "nav",        "ol",       "p",          "pre",    "section",
        "table",   "tbody",   "td",    "tfoot",      "th",       "thead",      "tr",     "ul"};
    if (name.isEmpty() || name.size() > 10) {
        return false;
    }
    const char16_t first = asciiLower(name[0].unicode());
    for (const char* block : blocks) {
        if (char16_t(block[0]) == first && equalsIgnoringCase(name, block)) {
            return true;
        }
    }
    return false;
}

// The name, in lower case, of an element whose content is not text at all; else null.
const char* droppedElement(QStringView name)
{
    for (const char* dropped : {"script", "style"}) {
        if (equalsIgnoringCase(name, dropped)) {
            return dropped;
        }
    }
    return nullptr;
}

// A named character reference, from libxml2's HTML entity table; 0 when it names none.
// The table is searched linearly, so names once seen are remembered (per thread: no lock).
char32_t namedReference(QStringView name)
{
    constexpr std::size_t rememberedNamesLimit = 4096;
    thread_local std::unordered_map<std::string, char32_t> remembered;
    std::string key;
    key.reserve(std::size_t(name.size()));
    for (const QChar c : name) {
        key.push_back(char(c.unicode())); // the caller passes ASCII letters and digits only
    }
    if (const auto found = remembered.find(key); found != remembered.end()) {
        return found->second;
    }
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()));
    const char32_t value = entity ? char32_t(entity->value) : 0;
    if (remembered.size() < rememberedNamesLimit) {
        remembered.emplace(std::move(key), value);
    }
    return value;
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

// Builds the plain text: collapses white space as it goes, so the result comes out trimmed.
class PlainText
{
public:
    explicit PlainText(qsizetype expectedSize) { m_text.reserve(expectedSize); }

    void separate() { m_spacePending = !m_text.isEmpty(); }

    void append(QChar c)
    {
        if (c.isSpace()) {
            separate();
            return;
        }
        if (c.unicode() == 0) {
            return;
        }
        if (m_spacePending) {
            m_text.append(u' ');
            m_spacePending = false;
        }
        m_text.append(c);
    }

    void append(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            append(QChar(QChar::highSurrogate(c)));
            append(QChar(QChar::lowSurrogate(c)));
        } else {
            append(QChar(char16_t(c)));
        }
    }

    QString take() { return std::move(m_text); }

private:
    QString m_text;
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
        while (m_pos < m_html.size()) {
            const char16_t c = m_html[m_pos].unicode();
            if (c == u'<') {
                markup();
            } else if (c == u'&') {
                reference();
            } else {
                m_out.append(m_html[m_pos]);
                ++m_pos;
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
            m_out.append(QChar(u'<'));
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
        if (isBlockElement(name)) {
            m_out.separate();
        }
        if (const char* dropped = droppedElement(name); dropped && !isEnd) {
            skipRawText(QStringView(name), dropped);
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
        constexpr qsizetype longestName = 32;
        while (i < m_html.size() && i - m_pos <= longestName &&
               (isAsciiLetter(at(i)) || isAsciiDigit(at(i)))) {
            ++i;
        }
        if (i == m_pos + 1 || at(i) != u';') {
            literalAmpersand();
            return;
        }
        const char32_t value = namedReference(m_html.mid(m_pos + 1, i - m_pos - 1));
        if (value == 0) {
            literalAmpersand();
            return;
        }
        m_out.append(value);
        m_pos = i + 1;
    }

    void literalAmpersand()
    {
        m_out.append(QChar(u'&'));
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
    for (const QChar c : text) {
        out.append(c);
    }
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
