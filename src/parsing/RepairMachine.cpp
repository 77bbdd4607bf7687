// One pass over the bytes, a state machine whose modes (text, tag, CDATA, comment, instruction,
// declaration) read best side by side, with the read-ahead that decodes text on the way: hence one
// file over 500 lines. The byte-level pieces it uses are in RepairText. The bytes come in pieces
// into a window: the machine stops where a look would reach past the window's end (a reference, a
// tag or a sequence cut there) and goes on when the next piece is in (DocumentRepair.cpp).

#include "RepairMachine.h"

#include "CharacterReferences.h"
#include "MarkupLimits.h"
#include "UTF8Sequence.h"

#include <algorithm>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramlo::parsing {

namespace {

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

} // namespace

void DocumentRepairer::finishText(const unsigned char* markup)
{
    if (!m_textNeedsReading || m_textTooLong || !mayHandOver()) {
        giveUpReadAhead();
        return;
    }
    if (m_readAheadStart >= 0 && m_readAheadAt == markup && m_out.size() <= m_textOut) {
        // Decoded already, and the run needed no edit: its bytes never reach the output.
        const unsigned char* const text = m_run + (m_textOut - m_out.size());
        edit(text);
        m_removed += markup - text;
        m_run = markup;
        appendPlaceholder();
        m_spans.push_back({m_decodedBase + m_readAheadStart, m_decoded.size() - m_readAheadStart});
        m_readAheadStart = -1;
        return;
    }
    giveUpReadAhead();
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

// What appendDecodedText() makes of text that needs no repair, sixteen bytes at a time: stored
// before it is known how many count, "&lt;", "&gt;", "&amp;" and line ends read on the way.
const unsigned char* DocumentRepairer::readEscapedText(const unsigned char* p)
{
    char* const start = m_decoded.room(m_end - p + 16);
    char* w = start;
#if defined(__SSE2__)
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i space = _mm_set1_epi8(0x20);
#endif
    while (m_end - p >= lookAhead) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
        // Signed, a byte from 0x80 up is below 0x20 too.
        const __m128i marked = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand), _mm_cmpeq_epi8(bytes, less)),
            _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), _mm_cmpeq_epi8(bytes, bracket)),
                _mm_cmplt_epi8(bytes, space)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
        if (mask == 0) {
            p += 16;
            w += 16;
            continue;
        }
        const int plain = __builtin_ctz(mask);
        p += plain;
        w += plain;
#endif
        const unsigned char c = *p;
        if (c == '\t' || c == '\n' ||
            (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '\r' && c != ']')) {
            *w++ = static_cast<char>(c);
            ++p;
        } else if (c == '\r') {
            *w++ = '\n';
            p += p[1] == '\n' ? 2 : 1;
        } else if (c == ']') {
            if (p[1] == ']' && p[2] == '>') {
                m_decoded.grow(w - start);
                giveUpReadAhead(); // a run libxml2 reports: decoded from the output, and refused
                return p;
            }
            *w++ = ']';
            ++p;
        } else if (c == '&' && (p[1] == 'l' || p[1] == 'g') && p[2] == 't' && p[3] == ';') {
            *w++ = p[1] == 'l' ? '<' : '>';
            p += 4;
            m_textNeedsReading = true;
        } else if (c == '&' && p[1] == 'a' && p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            *w++ = '&';
            p += 5;
            m_textNeedsReading = true;
        } else {
            break; // markup, another reference, a byte to repair: the machine's
        }
    }
    m_decoded.grow(w - start);
    return p;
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
    } else if (!markup) {
        giveUpReadAhead(); // a stray '<', which the output escapes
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
        if (m_mode == Mode::Text && m_readAheadStart >= 0) {
            if (p == m_readAheadAt) {
                p = m_readAheadAt = readEscapedText(p);
            } else {
                giveUpReadAhead(); // the machine read on without it
            }
        }
        if (m_mode == Mode::Text && m_readAheadStart < 0) {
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
        if (m_mode == Mode::Text && c != '<') {
            giveUpReadAhead(); // a byte the read-ahead leaves: the run is decoded at its end
        }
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

} // namespace tramlo::parsing
