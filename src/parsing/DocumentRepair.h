#pragma once

// Mends a feed document's bytes before libxml2 reads them: decodes them to UTF-8 and repairs the
// damage real feeds carry; parses nothing and reports no events.

#include <QByteArray>

namespace tramlo::parsing {

// The document decoded from the encoding its byte order mark or declaration names into UTF-8
// (without the mark), with anything before the XML declaration cut, bare '&' and '<' escaped,
// HTML's named references turned into numeric ones (XML's five stay as written), characters XML
// forbids dropped, invalid UTF-8 replaced and HTML's void elements closed. A document that needs
// nothing comes back shared, not copied.
QByteArray repairDocument(const QByteArray& document);

// The same, saying whether the markup limits (MarkupLimits.h) have any work on the result: they
// scan the whole document, and most feeds need none.
struct RepairedDocument
{
    QByteArray text;
    bool needsMarkupLimits = false;
};

RepairedDocument repairDocumentForParsing(const QByteArray& document);

// XML's Char production: the characters a document may hold at all.
constexpr bool isXMLChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace tramlo::parsing
