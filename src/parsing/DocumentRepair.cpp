// One pass over the bytes, a state machine whose modes (text, tag, CDATA, comment, instruction,
// declaration) read best side by side: hence one file over 500 lines. The byte-level pieces it
// uses are in RepairText. The bytes come in pieces into a window: the machine stops where a look
// would reach past the window's end (a reference, a tag or a sequence cut there) and goes on when
// the next piece is in; what it has settled leaves the window and is given out.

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
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

// A look at a byte never reaches further than this past it, but for the white space after a
// void element's tag (see closeVoidElement()).
constexpr qsizetype lookAhead = 64;
// The first bytes, which skipJunkBeforeDeclaration() looks through.
constexpr qsizetype headSize = 64 * 1024;

struct TextSpan
{
    qint64 offset = 0; // in the decoded text, counted from its first byte ever
    qsizetype length = 0;
};

struct Checkpoint
{
    qint64 out = 0;     // an offset in the repaired text
    qint64 decoded = 0; // the offset of the decoded document it came from, or before
};

} // namespace

class DocumentRepairer
{
public:
    explicit DocumentRepairer(bool handOverText)
        : m_handOverText(handOverText)
    {}

    void push(QByteArrayView bytes, bool last);
    char* room(qsizetype size);
    void pushWritten(qsizetype length, bool last);
    QByteArrayView ready() const;

    void consume(qsizetype length) { m_outRead += length; }

    bool isFinished() const { return m_finished && m_outRead >= m_out.size(); }

    std::optional<QByteArrayView> takeText(std::size_t index);

    bool hasInternalSubset() const { return m_hasInternalSubset; }

    qint64 repairedSize() const { return m_outBase + m_out.size() + m_removed; }

    qint64 receivedOffsetBefore(qint64 offset);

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

    // Whether a look at p must wait for the next piece.
    bool mustWait(const unsigned char* p, qsizetype length) const
    {
        return !m_last && m_end - p < length;
    }

    // Copies the untouched run up to p; the first edit starts the copy.
    void edit(const unsigned char* p)
    {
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
        m_textTooLong = false;
        if (m_handOverText &&
            (m_checkpoints.empty() || m_checkpoints.back().out != m_outBase + m_textOut)) {
            m_checkpoints.push_back({m_outBase + m_textOut, m_windowStart + (p - m_begin)});
        }
    }

    // Output from here on may still change: the start of markup whose end is still to come.
    qsizetype outAt(const unsigned char* p) const { return m_out.size() + (p - m_run); }

    void appendPlaceholder()
    {
        std::size_t index = m_spanBase + m_spans.size();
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

    bool inDeclaration() const
    {
        return m_mode == Mode::Declaration ||
               ((m_mode == Mode::Comment || m_mode == Mode::ProcessingInstruction) &&
                m_afterComment == Mode::Declaration);
    }

    bool isCDATACandidate() const
    {
        return m_mode == Mode::CDATA && mayHandOver() && m_edits == m_cdataEdits &&
               m_run <= m_cdataStart;
    }

    void repairPushed(bool last);
    void process();
    void pause(const unsigned char* p);
    void finish();
    void compact();

    void finishText(const unsigned char* markup);
    void finishCDATA(const unsigned char* close);
    // At "<!--": a comment of the document's own that reads like a placeholder is changed.
    void guardComment(const unsigned char* p);
    // At the '>' of a start tag with more attribute values than the markup limits keep.
    void limitTag(const unsigned char* close);

    const unsigned char* skipJunkBeforeDeclaration() const;
    const unsigned char* repairReference(const unsigned char* p);
    const unsigned char* repairMarkupStart(const unsigned char* p);
    const unsigned char* repairNonASCII(const unsigned char* p);
    enum class Closed {
        No,
        Yes,
        Wait
    };
    Closed closeVoidElement(const unsigned char* close);

    DocumentDecoder m_decoder;
    QByteArray m_raw;         // a piece read for the decoder
    QByteArray m_window;      // the decoded bytes not yet settled
    qsizetype m_written = -1; // where a piece read into the window starts
    qint64 m_windowStart = 0;
    bool m_last = false;
    bool m_started = false;
    bool m_finished = false;
    // Where the machine stands in the window, between pieces (offsets; pointers during one).
    qsizetype m_at = 0;
    qsizetype m_runAt = 0;
    qsizetype m_tagNameAt = -1;
    qsizetype m_cdataStartAt = -1;

    const unsigned char* m_begin = nullptr;
    const unsigned char* m_end = nullptr;
    const unsigned char* m_run = nullptr;
    RepairOutput m_out;
    qsizetype m_outRead = 0; // given out
    qint64 m_outBase = 0;    // output given out and let go before m_out's first byte
    Mode m_mode = Mode::Text;
    Mode m_afterComment = Mode::Text; // a comment or instruction may stand in a DOCTYPE's subset
    unsigned char m_quote = 0;
    const unsigned char* m_tagName = nullptr; // just after the '<' of the tag being read
    qsizetype m_tagOut = 0;                   // where that '<' is in the output
    qsizetype m_declarationOut = 0;           // where the declaration being read starts there
    int m_brackets = 0;
    bool m_hasInternalSubset = false;
    bool m_holdAll = false; // the markup limits read the whole document from m_holdFrom on
    qsizetype m_holdFrom = 0;
    int m_attributeValues = 0; // the '=' signs outside quotes in the tag being read

    // Handing text over.
    const bool m_handOverText;
    int m_depth = 0;                 // open elements, by start and end tags as written
    qsizetype m_edits = 0;           // calls of edit(), so far
    qsizetype m_textOut = 0;         // where the current run of character data starts in the output
    bool m_textNeedsReading = false; // it holds a reference or a non-ASCII character
    bool m_textTooLong = false;      // longer than anything handed over: left to libxml2
    const unsigned char* m_cdataStart = nullptr; // the '<' of the CDATA section being read
    qsizetype m_cdataEdits = 0;
    bool m_cdataHasReturn = false; // a '\r', which libxml2 would turn into '\n'
    RepairOutput m_decoded;        // the texts handed over and not yet taken, one after another
    qint64 m_decodedBase = 0;      // bytes let go before its first
    std::vector<TextSpan> m_spans; // from index m_spanBase on
    std::size_t m_spanBase = 0;
    std::size_t m_firstUntaken = 0; // the spans before it are let go at the next piece
    qsizetype m_removed = 0;        // output bytes handed over, less the placeholders standing in
    std::deque<Checkpoint> m_checkpoints;
};

void DocumentRepairer::finishText(const unsigned char* markup)
{
    if (!m_textNeedsReading || m_textTooLong || !mayHandOver()) {
        return;
    }
    edit(markup);
    const qsizetype decodedStart = m_decoded.size();
    const char* text = m_out.data() + m_textOut;
    if (!appendDecodedText(text, m_out.data() + m_out.size(), m_decoded)) {
        return;
    }
    m_removed += m_out.size() - m_textOut;
    m_out.truncate(m_textOut);
    appendPlaceholder();
    m_spans.push_back({m_decodedBase + decodedStart, m_decoded.size() - decodedStart});
}

// At the "]]>" that closes a section read without an edit: its text goes over as written.
void DocumentRepairer::finishCDATA(const unsigned char* close)
{
    const unsigned char* text = m_cdataStart + 9;
    if (!isCDATACandidate() || m_cdataHasReturn || close == text) {
        return;
    }
    edit(m_cdataStart);
    m_removed += close + 3 - m_cdataStart;
    appendPlaceholder();
    m_spans.push_back({m_decodedBase + m_decoded.size(), close - text});
    m_decoded.append(text, close - text);
    m_run = close + 3;
}

// What the markup limits make of the tag (its text from its '<' on is in the output, through
// `close`); they leave a start tag within its '<' and '>'.
void DocumentRepairer::limitTag(const unsigned char* close)
{
    edit(close + 1);
    const QByteArray tag(m_out.data() + m_tagOut, m_out.size() - m_tagOut);
    const QByteArray limited = limitMarkup(tag);
    if (!limited.isSharedWith(tag)) {
        m_out.truncate(m_tagOut);
        m_out.append(limited.constData(), limited.size());
    }
}

void DocumentRepairer::guardComment(const unsigned char* p)
{
    if (m_handOverText && m_end - p > 5 && p[4] == 'T' && p[5] >= '0' && p[5] <= '9') {
        edit(p + 4);
        m_out.append(" ", 1);
    }
}

const std::array<DocumentRepairer::ByteTable, static_cast<size_t>(DocumentRepairer::Mode::Count)>&
DocumentRepairer::tables()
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
const unsigned char* DocumentRepairer::skipJunkBeforeDeclaration() const
{
    if (m_end - m_begin >= 5 && std::memcmp(m_begin, "<?xml", 5) == 0) {
        return m_begin;
    }
    const QByteArrayView head(m_begin, std::min<qsizetype>(m_end - m_begin, headSize));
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
const unsigned char* DocumentRepairer::repairReference(const unsigned char* p)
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
const unsigned char* DocumentRepairer::repairMarkupStart(const unsigned char* p)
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
        m_tagOut = outAt(p);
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
        m_declarationOut = outAt(p);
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
// Says whether it closed one, or that the end tag that may follow is still to come.
DocumentRepairer::Closed DocumentRepairer::closeVoidElement(const unsigned char* close)
{
    static constexpr std::array<std::string_view, 9> voidElements{
        "br", "hr", "img", "input", "wbr", "area", "col", "embed", "param"};
    if (!m_tagName || *m_tagName == '/' || close[-1] == '/') {
        return Closed::No;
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
        return Closed::No;
    }
    const unsigned char* next = close + 1;
    while (next < m_end && isXMLWhiteSpace(static_cast<char>(*next))) {
        ++next;
    }
    if (mustWait(next, static_cast<qsizetype>(length + 3))) {
        return Closed::Wait;
    }
    if (m_end - next > static_cast<qsizetype>(length + 2) && next[0] == '<' && next[1] == '/' &&
        std::equal(m_tagName, end, next + 2) && !isASCIINameChar(next[2 + length])) {
        return Closed::No; // "<br></br>": already closed
    }
    edit(close);
    m_out.append("/", 1);
    return Closed::Yes;
}

// At a byte >= 0x80: a valid UTF-8 sequence passes, except the two non-characters XML forbids;
// each maximal subpart of an ill-formed one becomes one U+FFFD.
const unsigned char* DocumentRepairer::repairNonASCII(const unsigned char* p)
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

void DocumentRepairer::process()
{
    if (!m_started) {
        if (m_window.size() < headSize && !m_last) {
            return; // the declaration may be anywhere in the first bytes
        }
        m_started = true;
        m_begin = reinterpret_cast<const unsigned char*>(m_window.constData());
        m_end = m_begin + m_window.size();
        m_at = m_runAt = skipJunkBeforeDeclaration() - m_begin;
    }
    m_begin = reinterpret_cast<const unsigned char*>(m_window.constData());
    m_end = m_begin + m_window.size();
    const unsigned char* p = m_begin + m_at;
    m_run = m_begin + m_runAt;
    m_tagName = m_tagNameAt >= 0 ? m_begin + m_tagNameAt : nullptr;
    m_cdataStart = m_cdataStartAt >= 0 ? m_begin + m_cdataStartAt : nullptr;
    while (p < m_end) {
        const ByteTable& table = tables()[static_cast<size_t>(m_mode)];
        if (m_mode == Mode::Text) {
            // Escaped HTML is "&lt;", "&gt;" and "&amp;" every few bytes: those pass here, as
            // repairReference() would pass them, without a trip through the loop.
            for (;;) {
                p = skipQuietBytes(p, m_end, '&', '<', table);
                if (m_end - p < lookAhead || *p != '&') {
                    break;
                }
                if ((p[1] == 'l' || p[1] == 'g') && p[2] == 't' && p[3] == ';') {
                    p += 4;
                } else if (p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
                    p += 5;
                } else {
                    break;
                }
                m_textNeedsReading = true;
            }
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
        if (mustWait(p, lookAhead)) {
            break; // a reference, a tag or a sequence may be cut here: the next piece decides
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
                if (m_quote == 0) {
                    ++m_attributeValues;
                }
            } else if (c == '>') {
                if (m_quote == 0) {
                    const bool isEnd = m_tagName && *m_tagName == '/';
                    if (isEnd) {
                        --m_depth;
                    } else if (p[-1] != '/') {
                        const Closed closed = closeVoidElement(p);
                        if (closed == Closed::Wait) {
                            goto wait; // the end tag that may follow is cut at the window's end
                        }
                        if (closed == Closed::No) {
                            ++m_depth;
                        }
                    }
                    if (m_handOverText && m_attributeValues > maxAttributesPerElement &&
                        !m_holdAll) {
                        limitTag(p);
                    }
                    startText(p + 1);
                    m_tagName = nullptr;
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
                if (!m_hasInternalSubset && m_handOverText) {
                    // The markup limits read the document whole from here on (see process()).
                    m_holdAll = true;
                    m_holdFrom = m_declarationOut;
                }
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
wait:
    pause(p);
}

// Between two pieces: what is settled goes to the output, the rest of the window stays.
void DocumentRepairer::pause(const unsigned char* p)
{
    if (m_mode == Mode::Text && m_out.size() - m_textOut > DocumentRepair::longestHandedOver) {
        m_textTooLong = true;
    }
    if (m_mode == Mode::CDATA && p - m_cdataStart > DocumentRepair::longestHandedOver) {
        m_cdataEdits = -1; // left to libxml2
    }
    // A CDATA section that may go over whole stays in the window; so do a tag's name and the
    // byte before p, which the machine looks back at.
    const unsigned char* copied = isCDATACandidate() ? m_cdataStart : p;
    if (copied > m_run) {
        m_out.append(m_run, copied - m_run);
        m_run = copied;
    }
    const unsigned char* kept = std::min(m_run, p > m_begin ? p - 1 : p);
    if (m_mode == Mode::Tag && m_tagName) {
        kept = std::min(kept, m_tagName);
    }
    if (m_mode == Mode::CDATA && m_cdataStart) {
        kept = std::min(kept, m_cdataStart);
    }
    const qsizetype drop = kept - m_begin;
    m_at = p - kept;
    m_runAt = m_run - kept;
    m_tagNameAt = m_mode == Mode::Tag && m_tagName ? m_tagName - kept : -1;
    m_cdataStartAt = m_mode == Mode::CDATA && m_cdataStart ? m_cdataStart - kept : -1;
    m_window.remove(0, drop);
    m_windowStart += drop;
    m_begin = m_end = m_run = m_tagName = m_cdataStart = nullptr;
}

void DocumentRepairer::finish()
{
    m_finished = true;
    m_out.append(m_window.constData() + m_runAt, m_window.size() - m_runAt);
    m_window.clear();
    if (m_holdAll) {
        const QByteArray held(m_out.data() + m_holdFrom, m_out.size() - m_holdFrom);
        const QByteArray limited = limitMarkup(held);
        m_out.truncate(m_holdFrom);
        m_out.append(limited.constData(), limited.size());
    }
}

// Lets go of the output given out and the texts taken, before the next piece.
void DocumentRepairer::compact()
{
    // libxml2 reads a few KiB ahead of where it stands: far behind what it took, no one asks.
    constexpr qint64 behind = 256 * 1024;
    while (m_checkpoints.size() >= 2 && m_checkpoints[1].out + behind <= m_outBase + m_outRead) {
        m_checkpoints.pop_front();
    }
    if (m_outRead > 0) {
        const qsizetype rest = m_out.size() - m_outRead;
        std::memmove(m_out.data(), m_out.data() + m_outRead, static_cast<size_t>(rest));
        m_out.truncate(rest);
        m_textOut -= m_outRead;
        m_tagOut -= m_outRead;
        m_declarationOut -= m_outRead;
        m_holdFrom -= m_outRead;
        m_outBase += m_outRead;
        m_outRead = 0;
    }
    if (m_firstUntaken > m_spanBase) {
        const std::size_t taken = std::min(m_firstUntaken - m_spanBase, m_spans.size());
        m_spans.erase(m_spans.begin(), m_spans.begin() + static_cast<std::ptrdiff_t>(taken));
        m_spanBase += taken;
        const qint64 keep = m_spans.empty() ? m_decodedBase + m_decoded.size() : m_spans[0].offset;
        const auto drop = static_cast<qsizetype>(keep - m_decodedBase);
        std::memmove(m_decoded.data(),
                     m_decoded.data() + drop,
                     static_cast<size_t>(m_decoded.size() - drop));
        m_decoded.truncate(m_decoded.size() - drop);
        m_decodedBase = keep;
    }
}

void DocumentRepairer::push(QByteArrayView bytes, bool last)
{
    if (m_finished) {
        return;
    }
    compact();
    m_decoder.decode(bytes, last, m_window);
    repairPushed(last);
}

void DocumentRepairer::repairPushed(bool last)
{
    m_last = m_last || last;
    process();
    if (m_last) {
        finish();
    }
}

// UTF-8 that needs no decoding is read into the window itself, saving a copy.
char* DocumentRepairer::room(qsizetype size)
{
    if (!m_decoder.passesThrough() || m_finished) {
        m_raw.resize(size);
        return m_raw.data();
    }
    compact();
    m_written = m_window.size();
    m_window.resize(m_written + size);
    return m_window.data() + m_written;
}

void DocumentRepairer::pushWritten(qsizetype length, bool last)
{
    if (m_written < 0) {
        push(QByteArrayView(m_raw.constData(), length), last);
        return;
    }
    m_window.resize(m_written + length);
    m_written = -1;
    repairPushed(last);
}

QByteArrayView DocumentRepairer::ready() const
{
    qsizetype settled = m_out.size();
    if (!m_finished) {
        if (m_mode == Mode::Text && mayHandOver() && !m_textTooLong) {
            settled = std::min(settled, m_textOut); // the run may still go over
        } else if (m_mode == Mode::Tag) {
            settled = std::min(settled, m_tagOut); // the markup limits may still cut it
        }
        if (inDeclaration()) {
            settled = std::min(settled, m_declarationOut); // it may have an internal subset
        }
        if (m_holdAll) {
            settled = std::min(settled, m_holdFrom);
        }
    }
    return settled > m_outRead ? QByteArrayView(m_out.data() + m_outRead, settled - m_outRead)
                               : QByteArrayView();
}

std::optional<QByteArrayView> DocumentRepairer::takeText(std::size_t index)
{
    if (index < m_spanBase || index - m_spanBase >= m_spans.size()) {
        return std::nullopt;
    }
    const TextSpan& span = m_spans[index - m_spanBase];
    m_firstUntaken = std::max(m_firstUntaken, index + 1);
    return QByteArrayView(m_decoded.data() + (span.offset - m_decodedBase), span.length);
}

qint64 DocumentRepairer::receivedOffsetBefore(qint64 offset)
{
    while (m_checkpoints.size() >= 2 && m_checkpoints[1].out <= offset) {
        m_checkpoints.pop_front();
    }
    if (m_decoder.isConverting()) {
        return -1;
    }
    const qint64 decoded = !m_checkpoints.empty() && m_checkpoints.front().out <= offset
                               ? m_checkpoints.front().decoded
                               : 0;
    return decoded + m_decoder.skipped();
}

DocumentRepair::DocumentRepair(bool handOverText)
    : d(std::make_unique<DocumentRepairer>(handOverText))
{}

DocumentRepair::~DocumentRepair() = default;

void DocumentRepair::push(QByteArrayView bytes, bool last)
{
    d->push(bytes, last);
}

char* DocumentRepair::room(qsizetype size)
{
    return d->room(size);
}

void DocumentRepair::pushWritten(qsizetype length, bool last)
{
    d->pushWritten(length, last);
}

QByteArrayView DocumentRepair::ready() const
{
    return d->ready();
}

void DocumentRepair::consume(qsizetype length)
{
    d->consume(length);
}

bool DocumentRepair::isFinished() const
{
    return d->isFinished();
}

std::optional<QByteArrayView> DocumentRepair::takeText(std::size_t index)
{
    return d->takeText(index);
}

bool DocumentRepair::hasInternalSubset() const
{
    return d->hasInternalSubset();
}

qint64 DocumentRepair::repairedSize() const
{
    return d->repairedSize();
}

qint64 DocumentRepair::receivedOffsetBefore(qint64 offset)
{
    return d->receivedOffsetBefore(offset);
}

QByteArray repairDocument(const QByteArray& document)
{
    DocumentRepair repair(false);
    repair.push(document, true);
    return repair.ready().toByteArray();
}

} // namespace tramlo::parsing
