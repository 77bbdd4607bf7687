#pragma once

// Mends a feed document's bytes before libxml2 reads them: decodes them to UTF-8 and repairs the
// damage real feeds carry; parses nothing and reports no events.

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace tramlo::parsing {

// The document decoded from the encoding its byte order mark or declaration names into UTF-8
// (without the mark), with anything before the XML declaration cut, bare '&' and '<' escaped,
// HTML's named references turned into numeric ones (XML's five stay as written), characters XML
// forbids dropped, invalid UTF-8 replaced and HTML's void elements closed. A document that needs
// nothing comes back shared, not copied.
QByteArray repairDocument(const QByteArray& document);

// The same for the reader, which lets the repair hand over the text it has read anyway: inside
// the root, each CDATA section and each run of character data holding a reference or a non-ASCII
// character stands in `text` as the comment "<!--T<index>-->" (the document's own comments that
// look like one are changed), and textAt(index) gives what libxml2 would have delivered for it,
// references decoded and line ends normalised. libxml2 reads those a character at a time; the
// repair has the bytes in hand. Also says whether the markup limits (MarkupLimits.h) have any
// work on the result: they scan the whole document, and most feeds need none.
struct RepairedDocument
{
    struct TextSpan
    {
        qsizetype offset = 0;
        qsizetype length = 0;
        bool isDecoded = false; // in `decoded`; else in `source`, as written there
    };

    QByteArray text;
    bool needsMarkupLimits = false;
    bool hasInternalSubset = false; // entities the document declares may bring in markup
    qsizetype repairedSize = 0;     // the size `text` would have with the text left in it
    QByteArray source;              // the document as UTF-8, which spans may point into
    QByteArray decoded;             // text runs with their references decoded, one after another
    std::vector<TextSpan> spans;

    QByteArrayView textAt(std::size_t index) const
    {
        const TextSpan& span = spans[index];
        const QByteArray& in = span.isDecoded ? decoded : source;
        return QByteArrayView(in.constData() + span.offset, span.length);
    }
};

RepairedDocument repairDocumentForParsing(const QByteArray& document);

// XML's Char production: the characters a document may hold at all.
constexpr bool isXMLChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace tramlo::parsing
