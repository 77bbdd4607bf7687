// The repair's reading in pieces: each piece goes into the machine's window (RepairMachine.cpp),
// what the machine has settled is given out, and what was given out and taken is let go.

#include "MarkupLimits.h"
#include "RepairMachine.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tramlo::parsing {

// Between two pieces: what is settled goes to the output, the rest of the window stays.
void DocumentRepairer::pause(const unsigned char* p)
{
    giveUpReadAhead(); // it points into the window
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
