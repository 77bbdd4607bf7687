#pragma once

// Makes and owns a libxml2 SAX2 parser over bytes in memory; registers no callbacks of its own
// and parses nothing.

#include <QByteArray>

#include <libxml/parser.h>

#include <memory>

namespace tramlo::parsing {

struct SAXParserContextDeleter
{
    void operator()(xmlParserCtxtPtr context) const;
};

using SAXParserContext = std::unique_ptr<xmlParserCtxt, SAXParserContextDeleter>;

// SAX2's defaults (they keep the internal subset's entity declarations) without the external
// subset, references, comments, processing instructions, the document locator, the SAX1 element
// callbacks and the printf-style error callbacks. A reader adds the callbacks it wants.
xmlSAXHandler quietSAXHandler();

// A parser over `bytes` that calls `sax`, with the context itself as user data (the SAX2
// defaults expect it). Null when libxml2 makes none, or when `bytes` holds more than an int
// counts: libxml2 counts a memory buffer in int.
SAXParserContext makeSAXParserContext(const QByteArray& bytes, const xmlSAXHandler& sax);

// The same over bytes that `read` gives, a few KiB at a time as libxml2 asks for them (it returns
// how many it wrote, 0 at the end, -1 on an error); `readContext` is its first argument.
SAXParserContext
makeSAXParserContext(xmlInputReadCallback read, void* readContext, const xmlSAXHandler& sax);

} // namespace tramlo::parsing
