// One pass over the bytes, a state machine whose modes (text, tag, CDATA, comment, instruction,
// declaration) read best side by side: hence one file over 500 lines. The byte-level pieces it
// uses are in RepairText.

#include "DocumentRepair.h"

#include "CharacterReferences.h"
#include "DocumentDecoding.h"
#include "HTMLEntities.h"
#include "MarkupLimits.h"
#include "RepairText.h"
#include "UTF8Sequence.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace tramlo::parsing {

namespace {

// ---- characters ----------------------------------------------------------------------------

bool isXMLWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isASCIINameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
}

// ---- repair ----------------------------------------------------------------------------------

class Repairer
{
public:
    Repairer(const QByteArray& input, bool handOverText)
        : m_input(input)
        , m_begin(reinterpret_cast<const unsigned char*>(input.constData()))
        , m_end(m_begin + input.size())
        , m_handOverText(handOverText)
    {}

    QByteArray run();

    // The text handed over (see RepairedDocument), known once run() is done.
    void takeText(RepairedDocument& into)
    {
        into.decoded = m_decoded.take();
        into.spans = std::move(m_spans);
        into.repairedSize = into.text.size() + m_removed;
    }

    // Whether the markup limits (MarkupLimits.h) have work here: an internal subset, or a start
    // tag with more attribute values than they keep. Known once run() is done.
    bool hasInternalSubset() const { return m_hasInternalSubset; }

    bool needsMarkupLimits() const
    {
        return m_hasInternalSubset || m_mostAttributeValues > maxAttributesPerElement;
    }

private:
    enum class Mode {
        Text,
        Tag,
        CDATA,
        Comment,
        ProcessingInstruction,
        Declaration,
        Count
    };
    using ByteTable = std::array<bool, 256>;

    // Per mode, the bytes that need a look; all others are copied as they stand.
    static const std::array<ByteTable, static_cast<size_t>(Mode::Count)>& tables();

    bool startsWith(const unsigned char* p, const char* text) const
    {
        const size_t length = std::strlen(text);
        return static_cast<size_t>(m_end - p) >= length && std::memcmp(p, text, length) == 0;
    }

    // Copies the untouched run up to p; the first edit starts the copy.
    void edit(const unsigned char* p)
    {
        if (!m_edited) {
            m_edited = true;
            // Room for the worst case, touched only as far as it is written.
            m_out.reserve(m_input.size() + m_input.size() / 8 + 64);
        }
        ++m_edits;
        m_out.append(m_run, p - m_run);
        m_run = p;
    }

    // Character data starts at p; a run of it ends at the next markup.
    void startText(const unsigned char* p)
    {
        m_mode = Mode::Text;
        m_textOut = m_out.size() + (p - m_run);
        m_textNeedsReading = false;
    }

    void appendPlaceholder()
    {
        std::size_t index = m_spans.size();
        std::array<char, 32> digits{};
        std::size_t at = digits.size();
        do {
            digits[--at] = static_cast<char>('0' + index % 10);
            index /= 10;
        } while (index > 0);
        const auto length = static_cast<qsizetype>(digits.size() - at);
        m_out.append("<!--T");
        m_out.append(digits.data() + at, length);
        m_out.append("-->");
        m_removed -= length + 8;
    }

    // Whether text at this point may be handed over: inside the root, with no entities the
    // document declares (libxml2 alone knows those).
    bool mayHandOver() const { return m_handOverText && m_depth > 0 && !m_hasInternalSubset; }

    void finishText(const unsigned char* markup);
    void finishCDATA(const unsigned char* close);
    // At "<!--": a comment of the document's own that reads like a placeholder is changed.
    void guardComment(const unsigned char* p);

    const unsigned char* skipJunkBeforeDeclaration() const;
    const unsigned char* repairReference(const unsigned char* p);
    const unsigned char* repairMarkupStart(const unsigned char* p);
    const unsigned char* repairNonASCII(const unsigned char* p);
    bool closeVoidElement(const unsigned char* close);

    const QByteArray& m_input;
    const unsigned char* m_begin;
    const unsigned char* m_end;
    const unsigned char* m_run = nullptr;
    RepairOutput m_out;
    bool m_edited = false;
    Mode m_mode = Mode::Text;
    Mode m_afterComment = Mode::Text; // a comment or instruction may stand in a DOCTYPE's subset
    unsigned char m_quote = 0;
    const unsigned char* m_tagName = nullptr; // just after the '<' of the tag being read
    int m_brackets = 0;
    bool m_hasInternalSubset = false;
    int m_attributeValues = 0; // the '=' signs outside quotes in the tag being read
    int m_mostAttributeValues = 0;

    // Handing text over (see RepairedDocument).
    const bool m_handOverText;
    int m_depth = 0;                 // open elements, by start and end tags as written
    qsizetype m_edits = 0;           // calls of edit(), so far
    qsizetype m_textOut = 0;         // where the current run of character data starts in the output
    bool m_textNeedsReading = false; // it holds a reference or a non-ASCII character
    const unsigned char* m_cdataStart = nullptr; // the '<' of the CDATA section being read
    qsizetype m_cdataEdits = 0;
    bool m_cdataHasReturn = false; // a '\r', which libxml2 would turn into '\n'
    RepairOutput m_decoded;
    std::vector<RepairedDocument::TextSpan> m_spans;
    qsizetype m_removed = 0; // output bytes handed over, less the placeholders standing in
};

void Repairer::finishText(const unsigned char* markup)
{
    if (!m_textNeedsReading || !mayHandOver()) {
        return;
    }
    edit(markup);
    if (m_decoded.size() == 0) {
        m_decoded.reserve(m_input.size()); // rarely outgrown (U+FFFD is longer than its byte)
    }
    const qsizetype decodedStart = m_decoded.size();
    const char* text = m_out.data() + m_textOut;
    if (!appendDecodedText(text, m_out.data() + m_out.size(), m_decoded)) {
        return;
    }
    m_removed += m_out.size() - m_textOut;
    m_out.truncate(m_textOut);
    appendPlaceholder();
    m_spans.push_back({decodedStart, m_decoded.size() - decodedStart, true});
}

// At the "]]>" that closes a section read without an edit: its text goes over as written.
void Repairer::finishCDATA(const unsigned char* close)
{
    const unsigned char* text = m_cdataStart + 9;
    if (!mayHandOver() || m_edits != m_cdataEdits || m_cdataHasReturn || close == text) {
        return;
    }
    edit(m_cdataStart);
    m_removed += close + 3 - m_cdataStart;
    appendPlaceholder();
    m_spans.push_back({text - m_begin, close - text, false});
    m_run = close + 3;
}

void Repairer::guardComment(const unsigned char* p)
{
    if (m_handOverText && m_end - p > 5 && p[4] == 'T' && p[5] >= '0' && p[5] <= '9') {
        edit(p + 4);
        m_out.append(" ", 1);
    }
}

const std::array<Repairer::ByteTable, static_cast<size_t>(Repairer::Mode::Count)>&
Repairer::tables()
{
    static const auto built = [] {
        std::array<ByteTable, static_cast<size_t>(Mode::Count)> result{};
        const auto mark = [&](Mode mode, const char* bytes) {
            ByteTable& table = result[static_cast<size_t>(mode)];
            for (int c = 0; c < 256; ++c) {
                table[c] = c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
            }
            for (const char* b = bytes; *b; ++b) {
                table[static_cast<unsigned char>(*b)] = true;
            }
        };
        mark(Mode::Text, "&<");
        mark(Mode::Tag, "&\"'>=");
        mark(Mode::CDATA, "]\r");
        mark(Mode::Comment, "-");
        mark(Mode::ProcessingInstruction, "?");
        mark(Mode::Declaration, "[]>\"'<");
        return result;
    }();
    return built;
}

// A declaration preceded by white space, comments or a server's stray output is moved to the
// front, where XML allows it; one after an element is left to fail.
const unsigned char* Repairer::skipJunkBeforeDeclaration() const
{
    if (m_end - m_begin >= 5 && std::memcmp(m_begin, "<?xml", 5) == 0) {
        return m_begin;
    }
    const QByteArrayView head(m_begin, std::min<qsizetype>(m_end - m_begin, 64 * 1024));
    const qsizetype declaration = head.indexOf("<?xml");
    if (declaration <= 0 || declaration + 5 >= head.size() ||
        !isXMLWhiteSpace(head[declaration + 5])) {
        return m_begin;
    }
    for (qsizetype i = 0; i + 1 < declaration; ++i) {
        const auto next = static_cast<unsigned char>(head[i + 1]);
        if (head[i] == '<' && (next == '/' || isNameStart(next))) {
            return m_begin;
        }
    }
    return m_begin + declaration;
}

// At an '&': a character reference to an XML character and the five XML names are kept, a
// character reference to a forbidden character dropped; HTML's named references become character
// references; anything else is a literal ampersand. (libxml2's recover mode drops even the five
// names once an error has occurred: the event source lets it read them on, see
// XMLEventSource.cpp.)
const unsigned char* Repairer::repairReference(const unsigned char* p)
{
    // "&lt;", "&gt;" and "&amp;" fill escaped HTML and are already what XML reads: they pass
    // without the full reading of a reference.
    if (m_end - p >= 4 && (p[1] == 'l' || p[1] == 'g') && p[2] == 't' && p[3] == ';') {
        return p + 4;
    }
    if (m_end - p >= 5 && p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
        return p + 5;
    }
    const CharacterReference reference =
        readCharacterReference(QByteArrayView(p, static_cast<qsizetype>(m_end - p)));
    switch (reference.kind) {
    case CharacterReference::Kind::Character:
        if ((reference.isNumeric && !reference.isUpperHex) || reference.isPredefined) {
            return p + reference.length; // already what XML reads
        }
        edit(p);
        m_out.appendCharacterReference(reference.first); // XML knows only the lower-case x
        if (reference.second != 0) {
            m_out.appendCharacterReference(reference.second);
        }
        m_run = p + reference.length;
        return m_run;
    case CharacterReference::Kind::Forbidden:
        edit(p);
        m_run = p + reference.length;
        return m_run;
    case CharacterReference::Kind::UnknownName:
        if (m_hasInternalSubset) {
            return p + reference.length; // the document may declare it: libxml2 decides
        }
        break;
    case CharacterReference::Kind::None:
        break;
    }
    edit(p);
    m_out.append("&amp;");
    m_run = p + 1;
    return m_run;
}

// At a '<' in text: the start of markup, or a stray '<' that is text.
const unsigned char* Repairer::repairMarkupStart(const unsigned char* p)
{
    const unsigned char next = p + 1 < m_end ? p[1] : 0;
    const bool markup = next == '/' || isNameStart(next) || next == '!' || next == '?';
    if (markup && m_mode == Mode::Text) {
        finishText(p);
    }
    if (next == '/' || isNameStart(next)) {
        m_mode = Mode::Tag;
        m_quote = 0;
        m_tagName = p + 1;
        m_attributeValues = 0;
        return p + 1;
    }
    if (startsWith(p, "<!--")) {
        guardComment(p);
        m_mode = Mode::Comment;
        m_afterComment = Mode::Text;
        return p + 4;
    }
    if (startsWith(p, "<![CDATA[")) {
        m_mode = Mode::CDATA;
        m_cdataStart = p;
        m_cdataEdits = m_edits;
        m_cdataHasReturn = false;
        return p + 9;
    }
    if (next == '!') {
        m_mode = Mode::Declaration;
        m_brackets = 0;
        m_quote = 0;
        return p + 2;
    }
    if (next == '?') {
        m_mode = Mode::ProcessingInstruction;
        m_afterComment = Mode::Text;
        return p + 2;
    }
    if (p + 1 >= m_end) {
        return p + 1;
    }
    edit(p);
    m_out.append("&lt;");
    m_run = p + 1;
    return m_run;
}

// At the '>' of a start tag: HTML's empty elements written the HTML way in a description's
// naked markup ("<br>", "<img src=x>") are closed, or the element would swallow the rest of
// the document. Not when a matching end tag follows, nor for names feeds use themselves
// (link, source, enclosure are RSS elements with content or already empty).
// Says whether it closed one.
bool Repairer::closeVoidElement(const unsigned char* close)
{
    static constexpr std::array<std::string_view, 9> voidElements{
        "br", "hr", "img", "input", "wbr", "area", "col", "embed", "param"};
    if (!m_tagName || *m_tagName == '/' || close[-1] == '/') {
        return false;
    }
    const unsigned char* end = m_tagName;
    while (end < close && isASCIINameChar(*end)) {
        ++end;
    }
    const auto length = static_cast<size_t>(end - m_tagName);
    const auto matches = [&](std::string_view name) {
        if (name.size() != length) {
            return false;
        }
        for (size_t i = 0; i < length; ++i) {
            if ((m_tagName[i] | 0x20) != static_cast<unsigned char>(name[i])) {
                return false;
            }
        }
        return true;
    };
    if (std::none_of(voidElements.begin(), voidElements.end(), matches)) {
        return false;
    }
    const unsigned char* next = close + 1;
    while (next < m_end && isXMLWhiteSpace(static_cast<char>(*next))) {
        ++next;
    }
    if (m_end - next > static_cast<qsizetype>(length + 2) && next[0] == '<' && next[1] == '/' &&
        std::equal(m_tagName, end, next + 2) && !isASCIINameChar(next[2 + length])) {
        return false; // "<br></br>": already closed
    }
    edit(close);
    m_out.append("/", 1);
    return true;
}

// At a byte >= 0x80: a valid UTF-8 sequence passes, except the two non-characters XML forbids;
// each maximal subpart of an ill-formed one becomes one U+FFFD.
const unsigned char* Repairer::repairNonASCII(const unsigned char* p)
{
    char32_t code = 0;
    const int length = readUTF8Sequence(p, m_end, code);
    if (m_mode == Mode::Text) {
        m_textNeedsReading = true;
    }
    if (length < 0) {
        edit(p);
        m_out.append("\xEF\xBF\xBD");
        m_run = p - length;
        return m_run;
    }
    if (code == 0xFFFE || code == 0xFFFF) {
        edit(p);
        m_run = p + length;
        return m_run;
    }
    return p + length;
}

QByteArray Repairer::run()
{
    const unsigned char* const start = skipJunkBeforeDeclaration();
    const unsigned char* p = start;
    m_run = p;
    while (p < m_end) {
        const ByteTable& table = tables()[static_cast<size_t>(m_mode)];
        if (m_mode == Mode::Text) {
            p = skipQuietBytes(p, m_end, '&', '<', table);
        } else if (m_mode == Mode::CDATA) {
            p = skipQuietBytes(p, m_end, ']', ']', table);
        }
        // The skip above mostly stops at a byte that needs a look (text full of references does
        // so every few bytes): one test then passes the loops below by.
        if (p < m_end && !table[*p]) {
            while (m_end - p >= 4 && !table[p[0]] && !table[p[1]] && !table[p[2]] && !table[p[3]]) {
                p += 4; // four at a time: most bytes need no look
            }
            while (p < m_end && !table[*p]) {
                ++p;
            }
        }
        if (p >= m_end) {
            break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            p = repairNonASCII(p);
            continue;
        }
        if (c == '\r') { // only the CDATA table marks it
            m_cdataHasReturn = true;
            ++p;
            continue;
        }
        if (c < 0x20) { // a control character XML forbids
            edit(p);
            m_run = ++p;
            continue;
        }
        switch (m_mode) {
        case Mode::Text:
            if (c == '&') {
                m_textNeedsReading = true;
                p = repairReference(p);
            } else {
                p = repairMarkupStart(p);
            }
            break;
        case Mode::Tag:
            if (c == '&') {
                p = repairReference(p);
                break;
            }
            if (c == '=') {
                // libxml2's cost is in attributes with values (each is checked against all
                // before it); one without a value ends its reading of the tag.
                if (m_quote == 0 && ++m_attributeValues > m_mostAttributeValues) {
                    m_mostAttributeValues = m_attributeValues;
                }
            } else if (c == '>') {
                if (m_quote == 0) {
                    const bool isEnd = m_tagName && *m_tagName == '/';
                    if (isEnd) {
                        --m_depth;
                    } else if (p[-1] != '/' && !closeVoidElement(p)) {
                        ++m_depth;
                    }
                    startText(p + 1);
                }
            } else if (m_quote == 0) {
                m_quote = c;
            } else if (m_quote == c) {
                m_quote = 0;
            }
            ++p;
            break;
        case Mode::CDATA:
            if (startsWith(p, "]]>")) {
                finishCDATA(p);
                startText(p + 3);
                p += 3;
            } else {
                ++p;
            }
            break;
        case Mode::Comment:
            if (startsWith(p, "-->")) {
                if (m_afterComment == Mode::Text) {
                    startText(p + 3);
                }
                m_mode = m_afterComment;
                p += 3;
            } else {
                ++p;
            }
            break;
        case Mode::ProcessingInstruction:
            if (startsWith(p, "?>")) {
                if (m_afterComment == Mode::Text) {
                    startText(p + 2);
                }
                m_mode = m_afterComment;
                p += 2;
            } else {
                ++p;
            }
            break;
        case Mode::Declaration:
            // A quote in a comment of the subset ("don't") is prose, not the start of a literal.
            if (m_quote == 0 && startsWith(p, "<!--")) {
                guardComment(p);
                m_mode = Mode::Comment;
                m_afterComment = Mode::Declaration;
                p += 4;
                break;
            }
            if (m_quote == 0 && startsWith(p, "<?")) {
                m_mode = Mode::ProcessingInstruction;
                m_afterComment = Mode::Declaration;
                p += 2;
                break;
            }
            if (c == '"' || c == '\'') {
                if (m_quote == 0) {
                    m_quote = c;
                } else if (m_quote == c) {
                    m_quote = 0;
                }
            } else if (m_quote == 0 && c == '[') {
                ++m_brackets;
                m_hasInternalSubset = true;
            } else if (m_quote == 0 && c == ']') {
                --m_brackets;
            } else if (m_quote == 0 && c == '>' && m_brackets <= 0) {
                startText(p + 1);
            }
            ++p;
            break;
        case Mode::Count:
            break;
        }
    }
    if (!m_edited) {
        // Nothing to mend: the document itself, shared rather than copied.
        return start == m_begin ? m_input : m_input.sliced(start - m_begin);
    }
    m_out.append(m_run, m_end - m_run);
    return m_out.take();
}

} // namespace

QByteArray repairDocument(const QByteArray& document)
{
    const QByteArray utf8 = decodeToUTF8(document);
    return Repairer(utf8, false).run();
}

RepairedDocument repairDocumentForParsing(const QByteArray& document)
{
    RepairedDocument repaired;
    repaired.source = decodeToUTF8(document);
    Repairer repairer(repaired.source, true);
    repaired.text = repairer.run();
    repaired.needsMarkupLimits = repairer.needsMarkupLimits();
    repaired.hasInternalSubset = repairer.hasInternalSubset();
    repairer.takeText(repaired);
    return repaired;
}

} // namespace tramlo::parsing
