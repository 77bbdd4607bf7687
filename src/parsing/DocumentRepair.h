#pragma once

// Mends a feed document's bytes before libxml2 reads them: decodes them to UTF-8 and repairs the
// damage real feeds carry; parses nothing and reports no events. The document may come in
// pieces of any size: the repair keeps its place across them and gives out its text as far as
// it is settled, so that nothing holds the whole document.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace tramlo::parsing {

// The document decoded from the encoding its byte order mark or declaration names into UTF-8
// (without the mark), with anything before the XML declaration cut, bare '&' and '<' escaped,
// HTML's named references turned into numeric ones (XML's five stay as written), characters XML
// forbids dropped, invalid UTF-8 replaced and HTML's void elements closed.
QByteArray repairDocument(const QByteArray& document);

class DocumentRepairer;

// The repair for the reader, which lets it hand over the text it has read anyway: inside the
// root, each CDATA section and each run of character data holding a reference or a non-ASCII
// character stands in the text as the comment "<!--T<index>-->" (the document's own comments
// that look like one are changed), and takeText(index) gives what libxml2 would have delivered
// for it, references decoded and line ends normalised. libxml2 reads those a character at a
// time; the repair has the bytes in hand. The markup limits (MarkupLimits.h) are applied where
// they have work: to a start tag with more attribute values than they keep, and to the whole
// document when it has an internal subset (which alone is then held whole).
class DocumentRepair
{
public:
    // Text runs and CDATA sections longer than this are left to libxml2 rather than held.
    static constexpr qsizetype longestHandedOver = 1024 * 1024;

    explicit DocumentRepair(bool handOverText = true);
    ~DocumentRepair();
    DocumentRepair(const DocumentRepair&) = delete;
    DocumentRepair& operator=(const DocumentRepair&) = delete;

    // The next piece of the document as it was received; `last` with (or after) the final one.
    void push(QByteArrayView bytes, bool last);
    // The same for a piece read straight into the repair's own buffer: room for `size` bytes,
    // then pushWritten() with how many were written there.
    char* room(qsizetype size);
    void pushWritten(qsizetype length, bool last);

    // The repaired text settled so far and not yet taken; consume() takes its first bytes.
    QByteArrayView ready() const;
    void consume(qsizetype length);
    // The last piece was pushed and all its text taken.
    bool isFinished() const;

    // The text a stand-in comment stands for; the texts before it are let go. Empty for an
    // index no stand-in has.
    std::optional<QByteArrayView> takeText(std::size_t index);

    // Whether the document has an internal subset (entities it declares may bring in markup);
    // known once its root element started.
    bool hasInternalSubset() const;
    // The bytes the repaired document has so far, the handed-over text counted in place of its
    // stand-ins.
    qint64 repairedSize() const;

    // For a look-ahead in the received bytes: a received offset at or before the one that the
    // repaired text's `offset` (counted in what ready() gave out) came from; -1 when the two
    // cannot be related (the bytes were converted from another encoding). Asked with offsets
    // that do not decrease: those before are let go.
    qint64 receivedOffsetBefore(qint64 offset);

private:
    std::unique_ptr<DocumentRepairer> d;
};

// XML's Char production: the characters a document may hold at all.
constexpr bool isXMLChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace tramlo::parsing
