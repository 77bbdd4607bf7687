#pragma once

// The repair's state machine (DocumentRepair.h), internal to the repair: its modes and the
// place it keeps between pieces. The machine is in RepairMachine.cpp, its reading in pieces and
// giving out in DocumentRepair.cpp.

#include "DocumentDecoding.h"
#include "DocumentRepair.h"
#include "RepairText.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace tramlo::parsing {

class DocumentRepairer
{
public:
    // A look at a byte never reaches further than this past it, but for the white space after a
    // void element's tag (see closeVoidElement()).
    static constexpr qsizetype lookAhead = 64;
    // The first bytes, which skipJunkBeforeDeclaration() looks through.
    static constexpr qsizetype headSize = 64 * 1024;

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

    // Copies the untouched run up to p, to write an edit after it.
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
        if (mayHandOver()) {
            m_readAheadStart = m_decoded.size();
            m_readAheadAt = p;
        } else {
            m_readAheadStart = -1;
        }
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
    // Reads escaped text at p into its decoded form (see m_readAheadStart); stops at a byte it
    // leaves to the machine.
    const unsigned char* readEscapedText(const unsigned char* p);

    void giveUpReadAhead()
    {
        if (m_readAheadStart >= 0) {
            m_decoded.truncate(m_readAheadStart);
            m_readAheadStart = -1;
        }
    }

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
    // A run that may go over is decoded as it is read, as long as it holds only what needs no
    // repair (escaped markup, line ends); else it is decoded from the output at its end.
    qsizetype m_readAheadStart = -1;              // where in m_decoded; -1: given up
    const unsigned char* m_readAheadAt = nullptr; // how far the window is read into it
    const unsigned char* m_cdataStart = nullptr;  // the '<' of the CDATA section being read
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

} // namespace tramlo::parsing
